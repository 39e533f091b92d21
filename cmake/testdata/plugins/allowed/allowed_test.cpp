// Test code may also include the fake host and the window kit.
#include "sdk/testing/fake_host.h"
#include "uikit/ui_thread.h"
