#include "platform/user_rights.h"

#include <unistd.h>

namespace tolvane {

bool IsUserAnAdmin() {
    return geteuid() == 0;
}

}  // namespace tolvane
