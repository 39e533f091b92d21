// Includes a plug-in's product code may have.
#include <QObject>

#include "platform/paths.h"
#include "plugins/allowed/allowed.h"
#include "sdk/sdk.h"
#include "tabledb/table.h"
#include "util/json.h"
