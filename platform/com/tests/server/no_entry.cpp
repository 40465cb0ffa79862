// A shared library registered as a server that lacks DllGetClassObject.
extern "C" int KvTestNotAServer() { return 1; }
