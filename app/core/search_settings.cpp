/*
 * Defines the single process-wide SearchSettings, which starts from its member defaults.
 */
#include "app/core/search_settings.h"

namespace tolvane {

SearchSettingsValues SearchSettings;

}  // namespace tolvane
