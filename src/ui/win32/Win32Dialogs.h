// The program's modal dialogs as windows of the system: the message dialog of the class library
// (drawn by the program itself, since the system's message box words its buttons in the language
// of Windows, not the program's), the system's message box for the reader's English questions, the
// shell's folder browser and the common file-open dialog. Texts and paths go in and out as code
// page 1251 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/AppServices.h"
#include "ui/win32/Win32Base.h"

namespace corvina::win32ui {

// The message dialog: the Russian caption of its kind (the title for mtCustom), the type's system
// icon, the text wrapped at half the screen's width, and its buttons centred below in the class
// library's order. Returns a ModalResult.
int32_t ShowMessageDlg(Win32FrontEnd& front_end, HWND owner, const std::string& text, MsgDlgType type,
                       const std::vector<MsgDlgBtn>& buttons, const std::string& title);
// The window class of the message dialog's form, and its object name (as tests find it).
inline constexpr const char* kMessageFormName = "MessageForm";

// The folder browser starting in folder; on OK, folder holds the choice. A typed folder that does
// not exist is accepted after a question, and made when create_new_folder is set.
bool ShowSelectDirectory(Win32FrontEnd& front_end, HWND owner, std::string& folder, bool create_new_folder);
// The file-open dialog with the title and a filter in the class library's form
// ("Zip Files (*.ZIP)|*.zip|All Files (*.*)|*.*"); on OK, file_name holds the chosen file.
bool ShowOpenFileDialog(HWND owner, const std::string& title, const std::string& filter, std::string& file_name);
// "a|b|c|d" as the system's filter: "a\0b\0c\0d\0\0".
std::wstring SystemFilter(const std::string& filter);

}  // namespace corvina::win32ui
