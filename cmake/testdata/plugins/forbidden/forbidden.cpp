// Includes no plug-in's product code may have.
#include "app/core/settings.h"
#include "plugins/other/other.h"
#include "sdk/testing/fake_host.h"
#include "uikit/ui_thread.h"
#include "../../app/ui/application.h"
