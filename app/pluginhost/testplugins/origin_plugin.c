/* A plug-in in plain C that finds a library it ships beside it through "$ORIGIN" (as plug-ins
 * built outside the tree do): its name comes from that library. Built with
 * -DORIGIN_HELPER, the file is the helper library itself. */
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>

#if defined(ORIGIN_HELPER)
__attribute__((visibility("default"))) const char16_t* OriginHelperName(void) {
    return u"Found beside me";
}
#else
const char16_t* OriginHelperName(void);

struct PluginInfo {
    double version;
    const char16_t* name;
    const uint8_t* icon;
    int32_t iconSize;
    int32_t reserved;
    const char16_t* description;
    const char16_t* mark;
};

static struct PluginInfo info;

__attribute__((visibility("default"))) const struct PluginInfo* GetPlugInfo(void* resolver) {
    (void)resolver;
    info.version = 1.0;
    info.name = OriginHelperName();
    info.description = u"origin";
    info.mark = u"<origin>";
    return &info;
}
#endif
