// The message dialog and the message box share one small form: an icon at the top left, the text
// beside it word-wrapped at half the screen's width (as the class library measures it), and a row
// of equal buttons centred below. Everything is placed by hand so the dialog looks the same on
// every style; the label's size comes from the same font metrics and wrap flags that QLabel draws
// with, so no line is cut off.
//
// Buttons keep the class library's order whatever order the caller lists them in. The default
// button is OK, else Yes, else the first one; Esc and the title bar's close answer the cancelling
// button (Cancel, else No, else OK) and do nothing when there is none, so a question without a
// way out still waits for a real answer. The file-open dialog is Qt's own (non-native) dialog on
// the host folder that the Windows name maps to.
#include "ui/qt/QtDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <optional>

#include "platform/FileSystem.h"
#include "ui/MessageDialog.h"
#include "ui/qt/QtFolderDialog.h"
#include "ui/qt/QtText.h"

namespace corvina::qt {

namespace {

struct FormButton {
  QString text;
  int32_t result;
};

// Layout of the form in pixels.
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 6;
constexpr int kTextToButtons = 16;

class MessageForm : public QDialog {
public:
  MessageForm(QWidget* parent, const QString& caption, const QString& text, std::optional<QStyle::StandardPixmap> icon,
              const std::vector<FormButton>& buttons, size_t default_index, std::optional<int32_t> escape_result)
      : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                            Qt::MSWindowsFixedSizeDialogHint),
        escape_result_(escape_result) {
    setObjectName(QStringLiteral("MessageForm"));
    setWindowTitle(caption);
    setModal(true);

    int text_left = kMargin;
    int content_bottom = kMargin;
    if (icon) {
      auto* image = new QLabel(this);
      image->setObjectName(QStringLiteral("Image"));
      image->setPixmap(style()->standardIcon(*icon, nullptr, this).pixmap(kIconSize, kIconSize));
      image->setGeometry(kMargin, kMargin, kIconSize, kIconSize);
      text_left += kIconSize + kMargin;
      content_bottom = kMargin + kIconSize;
    }

    const QRect available = screen() != nullptr ? screen()->availableGeometry() : QRect(0, 0, 800, 600);
    const int wrap_width = std::max(200, available.width() / 2);
    constexpr int kWrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
    const QRect text_rect = QFontMetrics(font()).boundingRect(QRect(0, 0, wrap_width, 0), kWrapFlags, text);
    auto* message = new QLabel(this);
    message->setObjectName(QStringLiteral("Message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message->setText(text);
    // One pixel of slack on each side keeps the last glyph of the widest line clear of the edge.
    message->setGeometry(text_left, kMargin, text_rect.width() + 2, text_rect.height() + 2);
    content_bottom = std::max(content_bottom, kMargin + text_rect.height() + 2);

    const int count = static_cast<int>(buttons.size());
    int button_width = kButtonWidth;
    for (const FormButton& b : buttons) button_width = std::max(button_width, fontMetrics().horizontalAdvance(b.text) + 16);
    const int row_width = count * button_width + (count - 1) * kButtonGap;
    const int client_width = std::max(text_left + text_rect.width() + 2 + kMargin, row_width + 2 * kMargin);
    const int buttons_top = content_bottom + kTextToButtons;
    int x = (client_width - row_width) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
      auto* button = new QPushButton(buttons[i].text, this);
      button->setObjectName(QStringLiteral("Button%1").arg(i + 1));
      button->setGeometry(x, buttons_top, button_width, kButtonHeight);
      button->setAutoDefault(false);
      const int32_t result = buttons[i].result;
      connect(button, &QPushButton::clicked, this, [this, result]() { done(result); });
      if (i == default_index) {
        button->setDefault(true);
        button->setFocus();
      }
      x += button_width + kButtonGap;
    }
    setFixedSize(client_width, buttons_top + kButtonHeight + kMargin);
    move(available.center() - rect().center());
  }

  void reject() override {
    if (escape_result_) done(*escape_result_);
  }

private:
  std::optional<int32_t> escape_result_;
};

QString DialogText(const std::string& ansi) {
  QString text = ToQString(ansi);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

int32_t RunForm(MessageForm& form) { return form.exec(); }

}  // namespace

int32_t ShowMessageDlg(QWidget* parent, const std::string& text, MsgDlgType type,
                       const std::vector<MsgDlgBtn>& buttons) {
  const MessageDialogLayout layout = LayOutMessageDialog(type, buttons);
  std::optional<QStyle::StandardPixmap> icon;
  switch (type) {
    case MsgDlgType::mtWarning: icon = QStyle::SP_MessageBoxWarning; break;
    case MsgDlgType::mtError: icon = QStyle::SP_MessageBoxCritical; break;
    case MsgDlgType::mtInformation: icon = QStyle::SP_MessageBoxInformation; break;
    case MsgDlgType::mtConfirmation: icon = QStyle::SP_MessageBoxQuestion; break;
    case MsgDlgType::mtCustom: break;
  }
  const QString caption =
      type == MsgDlgType::mtCustom ? QGuiApplication::applicationDisplayName() : QString::fromStdString(layout.caption);
  std::vector<FormButton> shown;
  for (const MessageDialogButton& b : layout.buttons) shown.push_back({QString::fromUtf8(b.text), b.result});
  MessageForm form(parent, caption, DialogText(text), icon, shown, layout.default_index, layout.escape_result);
  return RunForm(form);
}

int32_t ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, uint32_t style) {
  std::vector<FormButton> shown;
  std::optional<int32_t> escape;
  switch (style & 0x0Fu) {
    case MB_OKCANCEL:
      shown = {{QStringLiteral("OK"), IDOK}, {QStringLiteral("Cancel"), IDCANCEL}};
      escape = IDCANCEL;
      break;
    case MB_YESNOCANCEL:
      shown = {{QStringLiteral("Yes"), IDYES}, {QStringLiteral("No"), IDNO}, {QStringLiteral("Cancel"), IDCANCEL}};
      escape = IDCANCEL;
      break;
    case MB_YESNO:
      shown = {{QStringLiteral("Yes"), IDYES}, {QStringLiteral("No"), IDNO}};
      break;
    default:  // MB_OK, and any style this program never asks for
      shown = {{QStringLiteral("OK"), IDOK}};
      escape = IDOK;
      break;
  }
  std::optional<QStyle::StandardPixmap> icon;
  switch (style & 0xF0u) {
    case MB_ICONERROR: icon = QStyle::SP_MessageBoxCritical; break;
    case MB_ICONQUESTION: icon = QStyle::SP_MessageBoxQuestion; break;
    case MB_ICONWARNING: icon = QStyle::SP_MessageBoxWarning; break;
    case MB_ICONINFORMATION: icon = QStyle::SP_MessageBoxInformation; break;
    default: break;
  }
  MessageForm form(parent, DialogText(caption), DialogText(text), icon, shown, 0, escape);
  return RunForm(form);
}

namespace {

// "Zip Files (*.ZIP)|*.zip|All Files (*.*)|*.*" -> Qt's "description (patterns)" filters. Windows
// matches names without regard to case, so each pattern is offered in lower and upper case too,
// and its "*.*" means every name, with or without a dot, which is "*" here.
QStringList QtNameFilters(const QString& filter) {
  QStringList filters;
  const QStringList parts = filter.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      pattern = pattern.trimmed();
      if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");  // names without a dot too
      for (const QString& variant : {pattern, pattern.toLower(), pattern.toUpper()})
        if (!variant.isEmpty() && !patterns.contains(variant)) patterns << variant;
    }
    if (patterns.isEmpty()) continue;
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

}  // namespace

bool ShowOpenFileDialog(QWidget* parent, const std::string& title, const std::string& filter,
                        std::string& file_name) {
  QFileDialog dialog(parent, ToQString(title));
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QStringList filters = QtNameFilters(ToQString(filter));
  if (!filters.isEmpty()) dialog.setNameFilters(filters);

  IFileSystem& fs = FileSystem();
  const std::string start = fs.HostPath(file_name);
  const QString host = QString::fromStdString(start);
  if (!start.empty() && QFileInfo(host).isDir()) {
    dialog.setDirectory(host);
  } else if (!start.empty() && QFileInfo(host).absoluteDir().exists()) {
    dialog.setDirectory(QFileInfo(host).absolutePath());
    dialog.selectFile(QFileInfo(host).fileName());
  } else if (const std::string c_root = fs.HostPath("C:\\"); !c_root.empty()) {
    dialog.setDirectory(QString::fromStdString(c_root));
  }

  const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  if (!accepted) return false;
  const std::string chosen = fs.WindowsPath(dialog.selectedFiles().first().toStdString());
  if (chosen.empty()) return false;
  file_name = chosen;
  return true;
}

bool ShowSelectDirectory(QWidget* parent, std::string& folder, bool create_new_folder) {
  FolderDialog dialog(parent, folder, create_new_folder);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  if (accepted) folder = dialog.Chosen();
  return accepted;
}

}  // namespace corvina::qt
