#include "ui/qt/QtTextViewer.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/AppServices.h"
#include "ui/InstF2.h"
#include "ui/qt/QtFrontEnd.h"
#include "ui/qt/QtText.h"

namespace corvina::qt {

namespace {
constexpr int kOuterWidth = 696;
constexpr int kOuterHeight = 490;
constexpr int kMinimumSide = 300;
constexpr int kPanelHeight = 46;
// The design puts OK at left 600 in a client area 688 wide (the outer 696 less the sizing frame);
// anchored to the right edge, it keeps that distance as the window is resized.
constexpr int kButtonFromRight = 688 - 600;
constexpr int kButtonTop = 12;
}  // namespace

class QtTextViewerView::ViewerDialog : public QDialog {
protected:
  // Esc, the title bar's close button: the viewer closes with Cancel, as a hidden modal window does.
  void reject() override { done(mrCancel); }
};

class QtTextViewerView::BottomPanel : public QWidget {
public:
  explicit BottomPanel(QWidget* parent) : QWidget(parent) {}
  QPushButton* button = nullptr;

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (button != nullptr) button->move(width() - kButtonFromRight, kButtonTop);
  }
};

QtTextViewerView::QtTextViewerView(TInstF2& form, QtFrontEnd& front_end)
    : form_(form), front_end_(front_end), window_(std::make_unique<ViewerDialog>()) {
  QDialog& window = *window_;
  window.setObjectName("InstF2");
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  window.setFont(DesignFont("MS Sans Serif", 11));
  window.setMinimumSize(kMinimumSide, kMinimumSide);
  window.resize(kOuterWidth, kOuterHeight);

  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  memo_ = new QPlainTextEdit(&window);
  memo_->setObjectName("Memo1");
  memo_->setReadOnly(true);
  memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo_->setWordWrapMode(QTextOption::WordWrap);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A read-only memo still shows where the caret is, so the keys move through the text.
  memo_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  layout->addWidget(memo_, 1);

  auto* panel = new BottomPanel(&window);
  panel->setObjectName("Panel1");
  panel->setFixedHeight(kPanelHeight);
  panel1_ = panel;
  button1_ = new QPushButton("OK", panel);
  button1_->setObjectName("Button1");
  button1_->setGeometry(kOuterWidth - kButtonFromRight, kButtonTop, 75, 25);
  button1_->setAutoDefault(true);
  button1_->setDefault(true);
  panel->button = button1_;
  layout->addWidget(panel);
  QObject::connect(button1_, &QPushButton::clicked, &window, [this] { window_->done(mrOk); });

  auto* preview = new KeyPreview(&window, [this](QKeyEvent& event) { return PreviewKey(event); });
  preview->InstallOnAll();
}

QtTextViewerView::~QtTextViewerView() { front_end_.Forget(this); }

bool QtTextViewerView::PreviewKey(QKeyEvent& event) {
  const char typed = CharacterOf(event);
  if (typed == 27) {
    char key = typed;
    form_.FormKeyPress(key);
    return true;
  }
  // Enter does not break the memo's lines: it presses the default button.
  if (typed == 13 && event.modifiers() == Qt::NoModifier) {
    button1_->click();
    return true;
  }
  return false;
}

int32_t QtTextViewerView::ShowModal() {
  if (!memo_current_) {
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(lines_.size()));
    for (const std::string& line : lines_) shown.push_back(ToQString(line));
    memo_->setPlainText(shown.join('\n'));
    memo_current_ = true;
  }
  // Shown (modally) before the modal loop starts, so that the first opening can size the window
  // by its outer frame, which the window system adds only to a shown window, and centre it.
  window_->setWindowModality(Qt::ApplicationModal);
  window_->show();
  window_->activateWindow();
  if (!shown_before_) {
    const QSize extra = FrameExtra(*window_);
    window_->setMinimumSize(std::max(1, kMinimumSide - extra.width()), std::max(1, kMinimumSide - extra.height()));
    window_->resize(kOuterWidth - extra.width(), kOuterHeight - extra.height());
    CentreOnScreen(*window_);
    shown_before_ = true;
  }
  // The text is shown from its first line, with the caret at its start.
  memo_->moveCursor(QTextCursor::Start);
  memo_->ensureCursorVisible();
  memo_->setFocus();
  form_.FormShow();
  return window_->exec();
}

void QtTextViewerView::MemoClear() {
  lines_.clear();
  memo_current_ = false;
}

void QtTextViewerView::MemoAdd(const std::string& line) {
  lines_.push_back(line);
  memo_current_ = false;
}

}  // namespace corvina::qt
