/* A stand-in driver library; without DESCRIPTION it exports no description. */
#ifdef DESCRIPTION
const char* AudioDriverDescription(void) { return DESCRIPTION; }
#else
int AudioDriverVersion(void) { return 1; }
#endif
