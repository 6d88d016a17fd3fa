// The Windows 3.1 style "select directory" dialog: the folder name field, the folder list of the
// current path (its drive root and each folder down to the current one, then the current folder's
// subfolders), the greyed list of the current folder's files, the drive combo with the drives of
// the environment, OK, "Отмена" and the network button. Everything is read through FileSystem(),
// so names shown and returned are Windows paths in code page 1251.
//
// OK takes the name in the field (relative names are taken from the current folder). An existing
// folder is accepted; a name that cannot become a folder (an unmapped drive, a character Windows
// forbids, a file in its way) gets the error "Указанный каталог нельзя создать"; any other missing
// folder is accepted only after the question is answered "Да" - the dialog never creates it.
// The network button stays greyed: connecting network drives is the host's business, not Wine's
// drive map, so there is nothing for it to do here.
#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeWidget;

namespace corvina::qt {

// The typed name made absolute against the current folder, with "." and ".." resolved, repeated
// backslashes merged and no trailing backslash except on a root ("C:\"). "" when it cannot name a
// folder at all (no drive letter to be had, a character Windows forbids).
std::string ResolveFolderName(const std::string& current, const std::string& typed);

class FolderDialog : public QDialog {
public:
  // With create_new_folder, a missing folder accepted after the question is made before the
  // dialog closes; one that cannot be made keeps the dialog open with the error.
  FolderDialog(QWidget* parent, const std::string& start, bool create_new_folder = false);

  // The accepted folder (valid after exec() returned Accepted).
  const std::string& Chosen() const { return chosen_; }
  // The folder whose contents the lists show.
  const std::string& Current() const { return current_; }

  void accept() override;

  // Shows the contents of an existing folder (a Windows path) and puts its name in the field.
  void Navigate(const std::string& folder);

private:
  void FillDrives();

  QLineEdit* dir_edit_;
  QLabel* dir_label_;
  QTreeWidget* dir_tree_;
  QListWidget* file_list_;
  QComboBox* drive_list_;
  std::string current_;
  std::string chosen_;
  bool create_new_folder_ = false;
};

}  // namespace corvina::qt
