/* A plug-in in plain C, against the protocol alone (no SDK), whose behaviour the environment
 * variable TOLVANE_PROBE chooses; for trials of the host and for the host's tests:
 *   (unset)      reports its information and does nothing else;
 *   item-box     adds a row with the layout TOLVANE_PROBE_TEMPLATE to every search; when the
 *                host tells it the row's item was made, it submits a new search and opens a
 *                message box (once);
 *   item-input   the same, but opens the input box (once) and prints what it returned;
 *   serial-row   a thread of its own adds a row as soon as the search serial changes and asks
 *                300 ms later whether the row is still there, while that search is current;
 *                prints "probe: N of M rows kept" after every search;
 *   long-row     adds one row whose name is TOLVANE_PROBE_UNITS units long (default 4,194,304),
 *                with highlight parsing, to every search;
 *   foreign-mark subscribes to searches under the mark TOLVANE_PROBE_MARK, another plug-in's,
 *                and adds a row "probe took over" under it.
 * Every writable object is in .bss and filled at run time, so that a library linked with lld
 * has a last loadable segment without any bytes in the file (the suite builds it so too). */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <uchar.h>

typedef void (*HostFunction)(void);
typedef HostFunction (*HostResolver)(const char16_t* mark, int32_t id, ...);

/* The layout of PluginInfo (sdk/plugin_protocol.h): 48 bytes. */
struct PluginInfo {
    double version;
    const char16_t* name;
    const uint8_t* icon;
    int32_t iconSize;
    int32_t reserved;
    const char16_t* description;
    const char16_t* mark;
};

typedef int32_t (*AddResultRowFn)(int32_t, const char16_t*, const char16_t*, int32_t, int32_t,
                                  const uint8_t*, int32_t, int32_t, const char16_t*,
                                  const char16_t*, const char16_t*, const char16_t*,
                                  const char16_t*, const char16_t*);
typedef int32_t (*HasResultRowFn)(int32_t, const char16_t*, const char16_t*);
typedef int32_t (*SubscribeEventFn)(const char16_t*, int32_t, HostFunction, void*);
typedef void (*PostNotificationFn)(int32_t, const char16_t*, const char16_t*, int32_t, void*,
                                   const char16_t*, int32_t, int32_t);
typedef int32_t (*ShowInputDialogFn)(const char16_t*, const char16_t*, const char16_t*,
                                     char16_t*, int32_t);
typedef intptr_t (*SubmitSearchTextFn)(const char16_t*);
typedef int32_t (*GetQuerySerialFn)(void);

static const char16_t kMark[] = u"<probe>";

static struct PluginInfo info;
static struct {
    AddResultRowFn addRow;
    HasResultRowFn hasRow;
    SubscribeEventFn subscribe;
    PostNotificationFn post;
    ShowInputDialogFn input;
    SubmitSearchTextFn submit;
    GetQuerySerialFn serial;
} host;
static char16_t layoutText[4096];  /* TOLVANE_PROBE_TEMPLATE as UTF-16 (ASCII paths only) */
static char16_t* layout;
static char16_t* longName;  /* long-row's name */
static int itemEventsSeen;
static int searches, rowsKept;
static pthread_t watcher;
static char16_t foreignMark[256];

/* ASCII text as UTF-16, cut to what `wide` holds. */
static char16_t* Widen(const char* text, char16_t* wide, size_t capacity) {
    size_t n = 0;
    for (; text[n] != 0 && n + 1 < capacity; ++n) wide[n] = (unsigned char)text[n];
    wide[n] = 0;
    return wide;
}

__attribute__((destructor)) static void FreeLongName(void) {
    free(longName);
}

static int Is(const char* mode) {
    const char* chosen = getenv("TOLVANE_PROBE");
    return chosen != NULL && strcmp(chosen, mode) == 0;
}

static int32_t OnSearch(void* userData, int32_t serial, const char16_t* query) {
    (void)userData;
    (void)query;
    if (Is("long-row")) {
        host.addRow(serial, kMark, u"long", 1, 0, NULL, 0, 1, longName, u"/probe/", u"", u"",
                    u"", u"");
    } else if (layout != NULL) {
        host.addRow(serial, kMark, u"own", 1, 0, NULL, 0, 0, u"probe row", u"/probe/", u"", u"",
                    u"", layout);
    }
    return 0;
}

static int32_t OnItemCreated(void* userData, int32_t serial, int32_t id, void* item,
                             const char16_t* key, const char16_t* data, const char16_t* rowInfo) {
    (void)userData, (void)serial, (void)id, (void)item, (void)key, (void)data, (void)rowInfo;
    if (itemEventsSeen++ > 0) return 0;
    host.submit(u"probe again");
    if (Is("item-input")) {
        char16_t buffer[8];
        memset(buffer, 0x23, sizeof buffer);
        const int32_t confirmed = host.input(u"probe", u"three units", u"abcdef", buffer, 3);
        fprintf(stderr, "probe: input %d, terminated %d\n", confirmed, buffer[3] == 0);
    } else {
        host.post(0, u"probe", u"a box from the item-created event", 1, NULL, u"", 1, 0);
    }
    return 0;
}

static int32_t OnForeignSearch(void* userData, int32_t serial, const char16_t* query) {
    (void)userData;
    (void)query;
    host.addRow(serial, foreignMark, u"taken", 1, 0, NULL, 0, 0, u"probe took over", u"", u"",
                u"", u"", u"");
    return 0;
}

static void Pause(long milliseconds) {
    struct timespec span = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&span, NULL);
}

static void* WatchSerial(void* unused) {
    (void)unused;
    int32_t last = host.serial();
    for (;;) {
        const int32_t serial = host.serial();
        if (serial == last) {
            Pause(1);
            continue;
        }
        last = serial;
        if (host.addRow(serial, kMark, u"row", 1, 0, NULL, 0, 0, u"serial row", u"/probe/", u"",
                        u"", u"", u"") != 1)
            continue;
        Pause(300);
        if (host.serial() != serial) continue;  /* a newer search: the row may go */
        ++searches;
        rowsKept += host.hasRow(serial, kMark, u"row");
        fprintf(stderr, "probe: %d of %d rows kept\n", rowsKept, searches);
    }
    return NULL;
}

__attribute__((visibility("default"))) const struct PluginInfo* GetPlugInfo(HostResolver resolve) {
    info.version = 1.0;
    info.name = u"Probe";
    info.description = u"A plug-in for trials of the host";
    info.mark = kMark;
    host.addRow = (AddResultRowFn)resolve(kMark, 1);
    host.hasRow = (HasResultRowFn)resolve(kMark, 9);
    host.subscribe = (SubscribeEventFn)resolve(kMark, 300);
    host.post = (PostNotificationFn)resolve(kMark, 500);
    host.input = (ShowInputDialogFn)resolve(kMark, 501);
    host.submit = (SubmitSearchTextFn)resolve(kMark, 901);
    host.serial = (GetQuerySerialFn)resolve(kMark, 903);
    if (Is("item-box") || Is("item-input")) {
        const char* file = getenv("TOLVANE_PROBE_TEMPLATE");
        if (file != NULL) layout = Widen(file, layoutText, sizeof layoutText / sizeof *layoutText);
        host.subscribe(kMark, 1, (HostFunction)OnSearch, NULL);
        host.subscribe(kMark, 7, (HostFunction)OnItemCreated, NULL);
    } else if (Is("long-row")) {
        const char* units = getenv("TOLVANE_PROBE_UNITS");
        const size_t n = units != NULL ? strtoul(units, NULL, 10) : 4194304;
        longName = malloc((n + 1) * sizeof *longName);
        for (size_t i = 0; i < n; ++i) longName[i] = u'a' + (char16_t)(i % 26);
        longName[n] = 0;
        host.subscribe(kMark, 1, (HostFunction)OnSearch, NULL);
    } else if (Is("foreign-mark") && getenv("TOLVANE_PROBE_MARK") != NULL) {
        Widen(getenv("TOLVANE_PROBE_MARK"), foreignMark, sizeof foreignMark / sizeof *foreignMark);
        host.subscribe(foreignMark, 1, (HostFunction)OnForeignSearch, NULL);
    } else if (Is("serial-row")) {
        pthread_create(&watcher, NULL, WatchSerial, NULL);
    }
    return &info;
}
