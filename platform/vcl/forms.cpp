#include "platform/vcl/forms.h"

namespace vcl {

TApplication* Application() {
  static TApplication* app = new TApplication();  // never freed: components may outlive statics
  return app;
}

}  // namespace vcl
