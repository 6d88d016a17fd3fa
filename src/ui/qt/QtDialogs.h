// The program's modal dialogs drawn with Qt: the message dialog of the Windows class library (a
// Russian caption by kind, its buttons in the library's order, an icon), the Windows message box
// of the reader's English questions, the Windows 3.1 style folder-selection dialog and the
// file-open dialog. Texts and paths go in and out as code page 1251 bytes; paths are Windows paths,
// mapped to host folders through the environment's drive map only inside the dialogs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/AppServices.h"

class QWidget;

namespace corvina::qt {

// Modal message dialog of the program (Russian caption of its kind, the buttons asked for, an icon);
// returns a ModalResult. Esc answers Cancel, else No, where such a button is shown.
int32_t ShowMessageDlg(QWidget* parent, const std::string& text, MsgDlgType type,
                       const std::vector<MsgDlgBtn>& buttons);
// Windows-style message box: caption and text as given, buttons and icon by the MB_ style bits;
// returns IDOK, IDCANCEL, IDYES or IDNO.
int32_t ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, uint32_t style);
// The folder-selection dialog starting at folder (a Windows path); on OK, folder holds the choice.
// A typed folder that does not exist is accepted after a question, and made when
// create_new_folder is set.
bool ShowSelectDirectory(QWidget* parent, std::string& folder, bool create_new_folder = false);
// The file-open dialog with the given title and Windows filter ("Text|*.txt|All|*.*"); on OK,
// file_name holds the chosen file's Windows path.
bool ShowOpenFileDialog(QWidget* parent, const std::string& title, const std::string& filter,
                        std::string& file_name);

}  // namespace corvina::qt
