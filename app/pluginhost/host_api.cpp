#include "app/pluginhost/host_api.h"

#include <string>

#include "app/pluginhost/query_services.h"
#include "app/pluginhost/result_rows.h"
#include "app/pluginhost/row_services.h"
#include "app/pluginhost/source_services.h"
#include "app/pluginhost/subscriptions.h"
#include "app/pluginhost/ui_services.h"
#include "platform/message_box.h"

namespace tolvane {
namespace {

// Each host function is checked against the type its number promises plug-ins.
template <class Expected, class Actual>
HostFunction As(Actual* function) {
    static_assert(std::is_same_v<Expected, Actual*>, "host function of the wrong type");
    return reinterpret_cast<HostFunction>(function);
}

HostFunction HostFunctionOf(int32_t id) {
    switch (static_cast<HostApiId>(id)) {
        case HostApiId::ClearResults: return As<ClearResultsFunction>(ClearResults);
        case HostApiId::AddResultRow: return As<AddResultRowFunction>(AddResultRow);
        case HostApiId::RemoveResultRows: return As<RemoveResultRowsFunction>(RemoveResultRows);
        case HostApiId::IsFileRow: return As<IsFileRowFunction>(IsFileRow);
        case HostApiId::IsDirectoryRow: return As<IsDirectoryRowFunction>(IsDirectoryRow);
        case HostApiId::IsExtraRow: return As<IsExtraRowFunction>(IsExtraRow);
        case HostApiId::HasResultRow: return As<HasResultRowFunction>(HasResultRow);
        case HostApiId::AddProcessRow: return As<AddProcessRowFunction>(AddProcessRow);
        case HostApiId::GetUiHandle: return As<GetUiHandleFunction>(GetUiHandle);
        case HostApiId::RemoveFromResults: return As<RemoveFromResultsFunction>(RemoveFromResults);
        case HostApiId::CopyRowName: return As<CopyRowNameFunction>(CopyRowName);
        case HostApiId::CopyRowDirectory: return As<CopyRowDirectoryFunction>(CopyRowDirectory);
        case HostApiId::CopyRowTimeText: return As<CopyRowTimeTextFunction>(CopyRowTimeText);
        case HostApiId::CopyRowIcon: return As<CopyRowIconFunction>(CopyRowIcon);
        case HostApiId::CopyRowSizeText: return As<CopyRowSizeTextFunction>(CopyRowSizeText);
        case HostApiId::GetResultCount: return As<GetResultCountFunction>(GetResultCount);
        case HostApiId::CopyResultIds: return As<CopyResultIdsFunction>(CopyResultIds);
        case HostApiId::CopySelectedIds: return As<CopySelectedIdsFunction>(CopySelectedIds);
        case HostApiId::GetSelectedCount: return As<GetSelectedCountFunction>(GetSelectedCount);
        case HostApiId::MatchTextUtf8: return As<MatchTextUtf8Function>(MatchTextUtf8);
        case HostApiId::MatchTextUtf16: return As<MatchTextUtf16Function>(MatchTextUtf16);
        case HostApiId::MatchTextGbk: return As<MatchTextGbkFunction>(MatchTextGbk);
        case HostApiId::SubscribeEvent: return As<SubscribeEventFunction>(SubscribeEvent);
        case HostApiId::AddContextMenuItem:
            return As<AddContextMenuItemFunction>(AddContextMenuItem);
        case HostApiId::CompileQuery: return As<CompileQueryFunction>(CompileQuery);
        case HostApiId::ReleaseQuery: return As<ReleaseQueryFunction>(ReleaseQuery);
        case HostApiId::MatchQuery: return As<MatchQueryFunction>(MatchQuery);
        case HostApiId::GetQueryGroupCount:
            return As<GetQueryGroupCountFunction>(GetQueryGroupCount);
        case HostApiId::GetQueryGroupText: return As<GetQueryGroupTextFunction>(GetQueryGroupText);
        case HostApiId::PostNotification: return As<PostNotificationFunction>(PostNotification);
        case HostApiId::ShowInputDialog: return As<ShowInputDialogFunction>(ShowInputDialog);
        case HostApiId::ShowMainWindow: return As<ShowMainWindowFunction>(ShowMainWindow);
        case HostApiId::CallOnUiThread: return As<CallOnUiThreadFunction>(CallOnUiThread);
        case HostApiId::GetBufferSize: return As<GetBufferSizeFunction>(GetBufferSize);
        case HostApiId::CopyBufferBytes: return As<CopyBufferBytesFunction>(CopyBufferBytes);
        case HostApiId::ReleaseObject: return As<ReleaseObjectFunction>(ReleaseObject);
        case HostApiId::GetFileIconPng: return As<GetFileIconPngFunction>(GetFileIconPng);
        case HostApiId::GetSourceWindow: return As<GetSourceWindowFunction>(GetSourceWindow);
        case HostApiId::GetSourceProcessName:
            return As<GetSourceProcessNameFunction>(GetSourceProcessName);
        case HostApiId::GetSourceProcessPath:
            return As<GetSourceProcessPathFunction>(GetSourceProcessPath);
        case HostApiId::GetSourceProcessId:
            return As<GetSourceProcessIdFunction>(GetSourceProcessId);
        case HostApiId::CopySelectionText: return As<CopySelectionTextFunction>(CopySelectionText);
        case HostApiId::CopySourceSelection:
            return As<CopySourceSelectionFunction>(CopySourceSelection);
        case HostApiId::PasteIntoSource: return As<PasteIntoSourceFunction>(PasteIntoSource);
        case HostApiId::ActivateSourceWindow:
            return As<ActivateSourceWindowFunction>(ActivateSourceWindow);
        case HostApiId::GetCurrentQuery: return As<GetCurrentQueryFunction>(GetCurrentQuery);
        case HostApiId::SubmitSearchText: return As<SubmitSearchTextFunction>(SubmitSearchText);
        case HostApiId::IsSearchOver: return As<IsSearchOverFunction>(IsSearchOver);
        case HostApiId::GetQuerySerial: return As<GetQuerySerialFunction>(GetQuerySerial);
    }
    return nullptr;
}

}  // namespace

extern "C" HostFunction ResolveHostApi(const char16_t* mark, int32_t id, ...) {
    if (HostFunction function = HostFunctionOf(id)) return function;
    std::u16string text = u"通信过程发生错误!,可能是插件的SDK版本过低!,插件唯一标记:[";
    if (mark != nullptr) text += mark;
    text += u"]";
    ShowMessageBox(u"信息:", std::move(text), MessageIcon::Error);
    return nullptr;
}

}  // namespace tolvane
