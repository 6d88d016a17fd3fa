// The folder-selection dialog; see QtFolderDialog.h for what it shows and how OK decides.
//
// The folder list is a tree without expand handles: the drive root, each folder on the way to the
// current one (open-folder icons, each one level deeper), then the current folder's subfolders
// (closed-folder icons). Selecting an entry puts its name in the field; double-clicking it or
// pressing Enter on it opens it. Hidden and system folders and files (and, as Wine shows them,
// names beginning with a dot) are left out of the lists, as the Windows lists leave them out.
#include "ui/qt/QtFolderDialog.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "ui/qt/QtDialogs.h"
#include "ui/qt/QtText.h"

namespace corvina::qt {

namespace {

constexpr int kPathRole = Qt::UserRole;

// A folder tree where Enter opens the selected folder instead of pressing the dialog's OK.
class DirTree : public QTreeWidget {
public:
  using QTreeWidget::QTreeWidget;
  std::function<void(QTreeWidgetItem*)> on_open;

protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem() != nullptr) {
      if (on_open) on_open(currentItem());
      event->accept();
      return;
    }
    QTreeWidget::keyPressEvent(event);
  }
  // Every level is always open, so there are no expand handles to draw: only the indentation.
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};

bool IsForbidden(unsigned char c) {
  return c < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

char DriveLetterOf(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return UpCaseAscii(path[0]);
  return 0;
}

std::string RootOf(char letter) { return std::string(1, letter) + ":\\"; }

// The folder above a normalised path; a root is its own parent.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos || path.size() <= 3) return path;
  if (slash <= 2) return path.substr(0, 3);
  return path.substr(0, slash);
}

std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 3;
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8); }

}  // namespace

std::string ResolveFolderName(const std::string& current, const std::string& typed) {
  std::string text = Trim(typed);
  std::replace(text.begin(), text.end(), '/', '\\');
  const char current_drive = DriveLetterOf(current);
  const std::string current_rest = current_drive != 0 ? current.substr(2) : std::string();
  char drive = 0;
  std::string rest;
  if (text.empty()) {
    drive = current_drive;
    rest = current_rest;
  } else if (DriveLetterOf(text) != 0) {
    drive = DriveLetterOf(text);
    rest = text.substr(2);
    // "D:name" is relative to the drive's folder: the current one when it is the same drive.
    if (rest.empty() || rest[0] != '\\') rest = (drive == current_drive ? current_rest : std::string("\\")) + "\\" + rest;
  } else if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
    return "";  // network names are not in the drive map
  } else if (text[0] == '\\') {
    drive = current_drive;
    rest = text;
  } else {
    drive = current_drive;
    rest = current_rest + "\\" + text;
  }
  if (drive == 0) return "";

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      if (std::any_of(part.begin(), part.end(), [](char c) { return IsForbidden(static_cast<unsigned char>(c)); }))
        return "";
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result = RootOf(drive);
  for (size_t i = 0; i < parts.size(); ++i) result += (i == 0 ? "" : "\\") + parts[i];
  return result;
}

FolderDialog::FolderDialog(QWidget* parent, const std::string& start, bool create_new_folder)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      create_new_folder_(create_new_folder) {
  setObjectName(QStringLiteral("SelectDirDlg"));
  setWindowTitle(QStringLiteral("Выбор каталога"));
  setModal(true);

  // Three columns: the name field over the folder list and the drives, the greyed file list,
  // and the buttons.
  constexpr int kLeft = 8, kLeftWidth = 200, kMiddle = 216, kMiddleWidth = 150, kRight = 376, kButtonWidth = 75;
  auto add_label = [this](const QString& text, int x, int y, int width, const char* name) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(x, y, width, 16);
    return label;
  };
  QLabel* name_label = add_label(QStringLiteral("Имя каталога:"), kLeft, 8, kLeftWidth, "DirLabelCaption");
  dir_edit_ = new QLineEdit(this);
  dir_edit_->setObjectName(QStringLiteral("DirEdit"));
  dir_edit_->setGeometry(kLeft, 26, kLeftWidth, 22);
  name_label->setBuddy(dir_edit_);

  add_label(QStringLiteral("Каталоги:"), kLeft, 56, kLeftWidth, "DirListCaption");
  dir_label_ = add_label(QString(), kLeft, 74, kLeftWidth, "DirLabel");
  auto* tree = new DirTree(this);
  tree->setObjectName(QStringLiteral("DirList"));
  tree->setGeometry(kLeft, 94, kLeftWidth, 114);
  tree->setHeaderHidden(true);
  tree->setRootIsDecorated(false);
  tree->setItemsExpandable(false);
  tree->setIndentation(12);
  tree->on_open = [this](QTreeWidgetItem* item) { Navigate(FromQString(item->data(0, kPathRole).toString())); };
  connect(tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
    Navigate(FromQString(item->data(0, kPathRole).toString()));
  });
  connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
    if (item != nullptr) dir_edit_->setText(item->data(0, kPathRole).toString());
  });
  dir_tree_ = tree;

  add_label(QStringLiteral("Файлы: (*.*)"), kMiddle, 8, kMiddleWidth, "FileListCaption");
  file_list_ = new QListWidget(this);
  file_list_->setObjectName(QStringLiteral("FileList"));
  file_list_->setGeometry(kMiddle, 26, kMiddleWidth, 182);
  file_list_->setEnabled(false);

  add_label(QStringLiteral("Диски:"), kLeft, 216, kLeftWidth, "DriveListCaption");
  drive_list_ = new QComboBox(this);
  drive_list_->setObjectName(QStringLiteral("DriveList"));
  drive_list_->setGeometry(kLeft, 234, kLeftWidth, 24);
  FillDrives();
  connect(drive_list_, &QComboBox::activated, this, [this](int index) {
    const QString letter = drive_list_->itemData(index).toString();
    if (!letter.isEmpty()) Navigate(RootOf(letter.at(0).toLatin1()));
  });

  auto add_button = [this](const QString& text, int y, const char* name) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(kRight, y, kButtonWidth, 25);
    button->setAutoDefault(false);
    return button;
  };
  QPushButton* ok = add_button(QStringLiteral("OK"), 26, "OKButton");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &FolderDialog::accept);
  QPushButton* cancel = add_button(QStringLiteral("Отмена"), 58, "CancelButton");
  connect(cancel, &QPushButton::clicked, this, &FolderDialog::reject);
  QPushButton* net = add_button(QStringLiteral("Сеть..."), 234, "NetButton");
  net->setEnabled(false);

  setFixedSize(kRight + kButtonWidth + 8, 266);

  // Open the nearest existing folder of the start, else the first drive there is; the field
  // keeps the start as given so a folder that does not exist yet can still be accepted.
  IFileSystem& fs = FileSystem();
  std::string folder = ResolveFolderName(fs.GetCurrentDir(), start);
  while (!folder.empty() && !fs.DirectoryExists(folder)) {
    const std::string parent_folder = ParentOf(folder);
    folder = parent_folder == folder ? std::string() : parent_folder;
  }
  if (folder.empty()) {
    for (const char letter : {'C', 'Z'})
      if (DriveLetters().find(letter) != std::string::npos && fs.DirectoryExists(RootOf(letter))) {
        folder = RootOf(letter);
        break;
      }
  }
  if (folder.empty()) {
    for (const char letter : DriveLetters())
      if (fs.DirectoryExists(RootOf(letter))) {
        folder = RootOf(letter);
        break;
      }
  }
  if (!folder.empty()) Navigate(folder);
  if (!start.empty()) dir_edit_->setText(ToQString(start));
  dir_edit_->setFocus();
  dir_edit_->selectAll();
}

void FolderDialog::FillDrives() {
  IFileSystem& fs = FileSystem();
  drive_list_->clear();
  for (const char letter : DriveLetters()) {
    std::string text = std::string(1, LowCaseAscii(letter)) + ":";
    std::string label;
    if (fs.GetVolumeLabel(RootOf(letter), label) && !label.empty()) text += " [" + label + "]";
    drive_list_->addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), ToQString(text), QString(QChar::fromLatin1(letter)));
  }
}

void FolderDialog::Navigate(const std::string& folder) {
  IFileSystem& fs = FileSystem();
  current_ = folder;
  dir_tree_->clear();
  file_list_->clear();
  const char letter = DriveLetterOf(folder);
  if (letter == 0) return;

  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  auto* item = new QTreeWidgetItem(dir_tree_, QStringList(ToQString(AnsiLowerCase(RootOf(letter)))));
  item->setIcon(0, open_icon);
  item->setData(0, kPathRole, ToQString(RootOf(letter)));
  std::string path = RootOf(letter);
  for (const std::string& part : SplitComponents(folder)) {
    path += (path.size() == 3 ? "" : "\\") + part;
    item = new QTreeWidgetItem(item, QStringList(ToQString(part)));
    item->setIcon(0, open_icon);
    item->setData(0, kPathRole, ToQString(path));
  }
  QTreeWidgetItem* current_item = item;

  std::vector<std::string> folders;
  std::vector<std::string> files;
  for (const DirEntry& entry : fs.ListDirectory(folder)) {
    // Wine shows names beginning with a dot as hidden.
    if ((entry.Attributes & (faHidden | faSysFile)) != 0 || entry.Name.starts_with('.')) continue;
    ((entry.Attributes & faDirectory) != 0 ? folders : files).push_back(entry.Name);
  }
  auto by_name = [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; };
  std::sort(folders.begin(), folders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  const std::string prefix = folder.size() == 3 ? folder : folder + "\\";
  for (const std::string& name : folders) {
    auto* child = new QTreeWidgetItem(current_item, QStringList(ToQString(name)));
    child->setIcon(0, closed_icon);
    child->setData(0, kPathRole, ToQString(prefix + name));
  }
  for (const std::string& name : files) file_list_->addItem(ToQString(name));
  dir_tree_->expandAll();
  dir_tree_->setCurrentItem(current_item);
  dir_tree_->scrollToItem(current_item);

  dir_label_->setText(dir_label_->fontMetrics().elidedText(ToQString(AnsiLowerCase(folder)), Qt::ElideMiddle,
                                                          dir_label_->width()));
  const int drive_index = drive_list_->findData(QString(QChar::fromLatin1(letter)));
  if (drive_index >= 0) drive_list_->setCurrentIndex(drive_index);
  dir_edit_->setText(ToQString(folder));
}

void FolderDialog::accept() {
  IFileSystem& fs = FileSystem();
  const std::string name = ResolveFolderName(current_, FromQString(dir_edit_->text()));
  auto cannot_create = [this]() {
    ShowMessageDlg(this, Ansi("Указанный каталог нельзя создать"), MsgDlgType::mtError, {MsgDlgBtn::mbOK});
    dir_edit_->setFocus();
  };
  if (name.empty() || DriveLetters().find(DriveLetterOf(name)) == std::string::npos) return cannot_create();
  if (fs.DirectoryExists(name)) {
    chosen_ = name;
    QDialog::accept();
    return;
  }
  // The folder can be made only where every existing part of its path is a folder.
  std::string path = RootOf(DriveLetterOf(name));
  if (!fs.DirectoryExists(path)) return cannot_create();
  for (const std::string& part : SplitComponents(name)) {
    path += (path.size() == 3 ? "" : "\\") + part;
    if (fs.DirectoryExists(path)) continue;
    if (fs.FileExists(path)) return cannot_create();
    break;
  }
  if (ShowMessageDlg(this, Ansi("Указанный каталог не существует. Создать его?"), MsgDlgType::mtConfirmation,
                     {MsgDlgBtn::mbYes, MsgDlgBtn::mbNo}) == mrYes) {
    if (create_new_folder_ && !ForceDirectories(name)) return cannot_create();
    chosen_ = name;
    QDialog::accept();
    return;
  }
  dir_edit_->setFocus();
}

}  // namespace corvina::qt
