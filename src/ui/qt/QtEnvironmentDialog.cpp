/*
 * Builds the InstF4 environment dialog by hand and adapts it to the program's view interfaces. The
 * constructor creates the header label, the check list and a bottom panel holding OK and Cancel,
 * wraps each in a QtControl, then calls Arrange. A new header caption, SetBounds and
 * SetClientHeight each call Arrange again, so the list always fills the room between header and
 * panel. CheckList edits the QListWidget with setting_marks_ raised, so only toggles the user
 * makes reach form_.OnClickCheck through UserChanged. ShowModal shows the window, centres it on
 * the first show and focuses the list, all before the modal loop starts.
 */
#include "ui/qt/QtEnvironmentDialog.h"

#include <QLabel>
#include <QListWidget>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "ui/InstF4.h"
#include "ui/qt/QtFrontEnd.h"
#include "ui/qt/QtText.h"

namespace corvina::qt {

namespace {

constexpr int kClientWidth = 359;
// The client height the dialog has until SetBounds or SetClientHeight changes it.
constexpr int kDesignClientHeight = 366;
constexpr int kPanelHeight = 46;

// Every item of the check list is exactly one design item high.
class FixedHeightDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Arrange sizes the list in multiples of kItemHeight, so each row must be exactly that high
    // whatever the font asks for.
    size.setHeight(QtEnvironmentDialogView::kItemHeight);
    return size;
  }
};

// Check boxes small enough to sit whole inside an item 13 pixels high, as the design draws them.
class CompactCheckStyle : public QProxyStyle {
public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight)
      return std::min(QProxyStyle::pixelMetric(metric, option, widget), QtEnvironmentDialogView::kItemHeight - 2);
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

class QtEnvironmentDialogView::EnvironmentDialog : public QDialog {
protected:
  // Esc and the title bar's close button end the dialog with Cancel.
  void reject() override { done(mrCancel); }
};

// The header: a new text changes its height, and the list below it moves.
class QtEnvironmentDialogView::HeaderControl : public QtControl {
public:
  HeaderControl(QWidget* widget, QtEnvironmentDialogView& owner)
      : QtControl(widget, Kind::WrappingLabel), owner_(owner) {}
  void SetCaption(const std::string& text) override {
    // Arrange reads the header's current height, so it runs after the caption is set to keep the
    // list directly below the header.
    QtControl::SetCaption(text);
    owner_.Arrange();
  }

private:
  QtEnvironmentDialogView& owner_;
};

QtEnvironmentDialogView::QtEnvironmentDialogView(TInstF4& form, QtFrontEnd& front_end)
    : form_(form), front_end_(front_end), window_(std::make_unique<EnvironmentDialog>()) {
  QDialog& window = *window_;
  window.setObjectName("InstF4");
  window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
  window.setFont(DesignFont("MS Sans Serif", 11));
  window.setFixedSize(kClientWidth, kDesignClientHeight);

  auto* header = new QLabel(&window);
  header->setObjectName("StaticText1");
  header->setTextFormat(Qt::PlainText);
  header->setWordWrap(true);
  header->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Only the height of 13 is kept from here; Arrange always stretches the header to the window's
  // width.
  header->setGeometry(0, 0, kClientWidth, 13);
  static_text1_ = std::make_unique<HeaderControl>(header, *this);

  list_ = new QListWidget(&window);
  list_->setObjectName("CheckListBox1");
  list_->setUniformItemSizes(true);
  list_->setItemDelegate(new FixedHeightDelegate(list_));
  auto* check_style = new CompactCheckStyle;
  check_style->setParent(list_);
  // QWidget::setStyle does not take ownership, so the style is parented to the list and deleted
  // with it.
  list_->setStyle(check_style);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // itemChanged fires for program changes as well as user toggles; UserChanged tells them apart by
  // setting_marks_.
  QObject::connect(list_, &QListWidget::itemChanged, &window, [this](QListWidgetItem* item) { UserChanged(item); });

  auto* panel = new QWidget(&window);
  panel->setObjectName("Panel1");
  panel1_ = std::make_unique<QtControl>(panel, QtControl::Kind::Panel);
  auto* ok = new QPushButton("OK", panel);
  ok->setObjectName("Button1");
  ok->setGeometry(180, 11, 75, 25);
  // With autoDefault, Enter presses whichever button has focus; when the list has focus, Enter
  // presses OK because it is the default.
  ok->setAutoDefault(true);
  ok->setDefault(true);
  button1_ = std::make_unique<QtControl>(ok, QtControl::Kind::Button);
  auto* cancel = new QPushButton(ToQString(Utf8ToAnsi("Отмена")), panel);
  cancel->setObjectName("Button2");
  cancel->setGeometry(268, 11, 75, 25);
  cancel->setAutoDefault(true);
  button2_ = std::make_unique<QtControl>(cancel, QtControl::Kind::Button);
  // The value given to done becomes exec's result, which ShowModal returns.
  QObject::connect(ok, &QPushButton::clicked, &window, [this] { window_->done(mrOk); });
  QObject::connect(cancel, &QPushButton::clicked, &window, [this] { window_->done(mrCancel); });

  QWidget::setTabOrder(list_, ok);
  QWidget::setTabOrder(ok, cancel);
  Arrange();
}

QtEnvironmentDialogView::~QtEnvironmentDialogView() { front_end_.Forget(this); }

QPushButton* QtEnvironmentDialogView::OkButton() const { return static_cast<QPushButton*>(button1_->Widget()); }

QPushButton* QtEnvironmentDialogView::CancelButton() const { return static_cast<QPushButton*>(button2_->Widget()); }

void QtEnvironmentDialogView::Arrange() {
  const int width = window_->width();
  const int height = window_->height();
  QWidget* header = static_text1_->Widget();
  header->setGeometry(0, 0, width, header->height());
  panel1_->Widget()->setGeometry(0, height - kPanelHeight, width, kPanelHeight);
  // The list takes the room between header and panel, rounded down to whole items in its frame.
  const int frame = 2 * list_->frameWidth();
  const int room = std::max(0, height - kPanelHeight - header->height());
  // Worked example with a frame width of 1: height 366, panel 46 and header 13 give room 307, rows
  // = (307 - 2) / 13 = 23, and a list height of 23 * 13 + 2 = 301.
  const int rows = std::max(0, (room - frame) / kItemHeight);
  list_->setGeometry(0, header->height(), width, rows * kItemHeight + frame);
}

void QtEnvironmentDialogView::UserChanged(QListWidgetItem*) {
  if (setting_marks_) return;
  // Skipped when the form has no click handler attached.
  if (form_.OnClickCheck) Guarded(form_.OnClickCheck);
}

void QtEnvironmentDialogView::SetBounds(const TBounds& bounds) {
  SetFrameBounds(*window_, bounds);
  Arrange();
}

void QtEnvironmentDialogView::SetClientHeight(int32_t height) {
  // The width stays as it is; a negative height is clamped to 0.
  window_->setFixedSize(window_->width(), std::max(0, height));
  Arrange();
}

int32_t QtEnvironmentDialogView::ShowModal() {
  // Shown (modally) before the modal loop starts, so that it is centred by its outer frame.
  window_->setWindowModality(Qt::ApplicationModal);
  window_->show();
  window_->activateWindow();
  // Centres the window only on its first showing; later calls leave it where it already is.
  if (!shown_before_) CentreOnScreen(*window_);
  shown_before_ = true;
  // Makes the first item current without selecting it, so the space bar toggles that item right
  // away.
  if (list_->currentRow() < 0 && list_->count() > 0) list_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  list_->setFocus();
  form_.FormShow();
  return window_->exec();
}

IControl& QtEnvironmentDialogView::Control(EnvironmentControl id) {
  switch (id) {
    case EnvironmentControl::StaticText1: return *static_text1_;
    case EnvironmentControl::Panel1: return *panel1_;
    case EnvironmentControl::Button1: return *button1_;
    case EnvironmentControl::Button2: return *button2_;
  }
  // Reached only for an id outside the enum's listed values.
  return *panel1_;
}

int32_t QtEnvironmentDialogView::CheckList::Count() const { return owner_.list_->count(); }

void QtEnvironmentDialogView::CheckList::Clear() {
  // The flag stays raised for the whole change, so any itemChanged it causes is not taken for a
  // user toggle.
  owner_.setting_marks_ = true;
  owner_.list_->clear();
  owner_.setting_marks_ = false;
}

void QtEnvironmentDialogView::CheckList::Add(const std::string& item) {
  // Raised around the whole insertion, including the initial unchecked mark, so adding an item
  // never raises the click event.
  owner_.setting_marks_ = true;
  auto* entry = new QListWidgetItem(ToQString(item));
  entry->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  entry->setCheckState(Qt::Unchecked);
  owner_.list_->addItem(entry);
  owner_.setting_marks_ = false;
}

std::string QtEnvironmentDialogView::CheckList::Item(int32_t index) const {
  QListWidgetItem* entry = owner_.list_->item(index);
  // An index outside the list gives an empty string instead of failing.
  return entry != nullptr ? FromQString(entry->text()) : std::string();
}

bool QtEnvironmentDialogView::CheckList::Checked(int32_t index) const {
  QListWidgetItem* entry = owner_.list_->item(index);
  // An index outside the list counts as unchecked.
  return entry != nullptr && entry->checkState() == Qt::Checked;
}

void QtEnvironmentDialogView::CheckList::SetChecked(int32_t index, bool checked) {
  QListWidgetItem* entry = owner_.list_->item(index);
  // An index outside the list is ignored.
  if (entry == nullptr) return;
  owner_.setting_marks_ = true;
  entry->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  owner_.setting_marks_ = false;
}

}  // namespace corvina::qt
