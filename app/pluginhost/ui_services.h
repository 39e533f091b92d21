// Host functions that reach the window: its handles (100), context-menu items (301),
// notifications (500), the input box (501), showing the main window (502), running a plug-in's
// function on the UI thread (503) and submitting a search text (901); and the host's byte
// buffers with file icons (600-602, 700).
//
// 500-503 and 901 run their work on the UI thread and wait for it: directly when called there,
// as a queued call from other threads; once the UI loop has ended they are refused (nothing
// happens and the failure value is returned). The others run on the caller's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/plugin_protocol.h"

namespace tolvane {

// A byte buffer handed to a plug-in, which reads it with 600 and 601 and frees it with 602.
struct HostBuffer {
    std::vector<uint8_t> bytes;
};

extern "C" {
// 100: a window or element handle (parts 1 to 6); 0 for any other part or without a window.
intptr_t GetUiHandle(int32_t part, int32_t wantKitHandle);
// 301: adds an item to the context menu being built; the new item's id (0 without a window).
int32_t AddContextMenuItem(void* menu, MenuItemCallback callback, int32_t parentId,
                           const char16_t* caption, int32_t flags, const uint8_t* icon,
                           int32_t iconSize);
// 500: shows a notification; null texts are empty texts.
void PostNotification(int32_t inWindow, const char16_t* title, const char16_t* content,
                      int32_t messageType, NotificationClickCallback onClick,
                      const char16_t* userText, int32_t closeButton, int32_t autoClose);
// 501: the input box. On confirmation writes min(length, entry length) units of the entry and a
// NUL after them, so the buffer must hold length + 1 units; nothing for a null buffer or a
// negative length. 1 confirmed (also when nothing was written), 0 cancelled or refused (nothing
// written).
int32_t ShowInputDialog(const char16_t* title, const char16_t* prompt, const char16_t* initialText,
                        char16_t* buffer, int32_t length);
// 502: shows (showCommand != 0) or hides the main window; 0.
intptr_t ShowMainWindow(int32_t showCommand);
// 503: function(argument) on the UI thread; its result, 0 when refused or function is null.
intptr_t CallOnUiThread(UiThreadCall function, intptr_t argument);
// 901: the text goes into the search box, which starts a new search; 0.
intptr_t SubmitSearchText(const char16_t* text);
// 600: the byte count; 0 for null.
int32_t GetBufferSize(void* hostBuffer);
// 601: zero-fills length bytes of the destination and copies min(length, size) bytes over them;
// how many were copied. 0 (nothing written) for a null buffer or destination, a length of 0 or
// less, or an empty buffer.
int32_t CopyBufferBytes(void* hostBuffer, uint8_t* destination, int32_t length);
// 602: frees a host buffer; 1, or 0 for null.
int32_t ReleaseObject(void* hostBuffer);
// 700: a new host buffer with the PNG icon of a path (empty when there is none); null for null.
void* GetFileIconPng(const char16_t* path);
}

}  // namespace tolvane
