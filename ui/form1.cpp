#include "form1.h"

#include <QTimer>

#include <QMessageBox>
#include <array>

#include "ui/address_label.h"
#include "ui/shell_open.h"
#include "ui/web_browser.h"
#include "ui_form1.h"

namespace {

constexpr const char* kMessageTitle = "系统提醒";
constexpr const char* kBlankPage = "about:blank";
constexpr int kFontPointSize = 9;

QString fromCore(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string toCore(const QString& text) {
    return text.toStdU16String();
}

// "宋体" where it is installed, a Chinese font from the distribution otherwise.
QFont windowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSize(kFontPointSize);
    return font;
}

}  // namespace

// The resources live in this static library; the call keeps the linker from dropping them.
// Q_INIT_RESOURCE declares a global function, so it cannot stand inside a namespace.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

Form1::Form1(cellspot::LocateContext context, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::Form1>()), context_(std::move(context)) {
    initResources();
    ui_->setupUi(this);
    applyWindowSettings();

    connect(ui_->Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(ui_->WebBrowser1, &WebBrowser::DownloadBegin, this, &Form1::WebBrowser1_DownloadBegin);
    connect(ui_->Label3, &LinkLabel::clicked, this, &Form1::Label3_Click);
    connect(ui_->Label4, &LinkLabel::clicked, this, &Form1::Label4_Click);

    Form_Load();
    applyTabOrder();
}

Form1::~Form1() = default;

void Form1::applyWindowSettings() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    setFont(windowFont());
    QFont bold = windowFont();
    bold.setBold(true);
    ui_->Command1->setFont(bold);

    ui_->Label3->setText(QStringLiteral("CellSpot 使用帮助"));
    ui_->Label4->setText(hostLabel(webAddress()));
    ui_->Label3->setToolTip(supportAddress().toString());
    ui_->Label4->setToolTip(webAddress().toString());
    ui_->Text1->setFocus();
}

// The browser view adds its inner render widget to the focus chain once its page
// exists, after the form's tab stops were set, so they are set again here.
void Form1::applyTabOrder() {
    const std::array<QWidget*, 7> order = {ui_->Text1,       ui_->Text2,  ui_->Command1,
                                           ui_->WebBrowser1, ui_->Combo1, ui_->Picture1,
                                           ui_->Text3};
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
}

QUrl Form1::supportAddress() const {
    return QUrl(fromCore(context_.mapBase) + "/help");
}

QUrl Form1::webAddress() const {
    return QUrl(fromCore(context_.mapBase) + "/");
}

// Qt WebEngine starts when the first browser view is made, which holds the window back for
// most of a second: the view is made once the window has been drawn.
void Form1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!drawn_) {
        drawn_ = true;
        emit firstShown();
        QTimer::singleShot(0, this, &Form1::startBrowser);
    }
}

void Form1::startBrowser() {
    ui_->WebBrowser1->start();
    applyTabOrder();
}

void Form1::Form_Load() {
    ui_->WebBrowser1->Navigate(QString::fromLatin1(kBlankPage));
}

void Form1::Command1_Click() {
    const cellspot::LocateInput input{toCore(ui_->Text3->text()), toCore(ui_->Text2->text()),
                                      toCore(ui_->Text1->text()),
                                      toCore(ui_->Combo1->currentText())};
    const cellspot::LocateResult result = cellspot::locate(input, context_);
    if (const auto* error = std::get_if<cellspot::InputError>(&result)) {
        showInputError(cellspot::messageFor(*error));
        return;
    }
    ui_->Picture1->hide();
    ui_->WebBrowser1->start();  // at once, should Locate come before the window's first paint
    applyTabOrder();
    ui_->WebBrowser1->show();
    ui_->WebBrowser1->Navigate(fromCore(std::get<std::u16string>(result)));
}

void Form1::WebBrowser1_DownloadBegin() {
    ui_->WebBrowser1->setSilent(true);
}

void Form1::Label3_Click() {
    openLink(supportAddress());
}

void Form1::Label4_Click() {
    openLink(webAddress());
}

// Without a browser to take it, a click on a link would do nothing at all: the address is
// shown, to be opened by hand.
void Form1::openLink(const QUrl& address) {
    if (openWithShell(address)) {
        return;
    }
    QMessageBox box(
        QMessageBox::Information, QString::fromUtf8(kMessageTitle),
        QStringLiteral("无法启动浏览器打开这个地址，请在浏览器中手动打开：\n") + address.toString(),
        QMessageBox::Ok, this);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

void Form1::showInputError(std::u16string_view message) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kMessageTitle), fromCore(message),
                    QMessageBox::Ok, this);
    box.exec();
}
