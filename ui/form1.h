#pragma once

#include <QWidget>
#include <memory>
#include <string_view>

#include "core/lookup_request.h"

namespace Ui {
class Form1;
}

// The main window: the cell's identities, the operator, the Locate button and the map
// area, where the placeholder picture gives way to the embedded browser for good on
// the first Locate that passes its checks.
class Form1 : public QWidget {
    Q_OBJECT

  public:
    explicit Form1(cellspot::LocateContext context, QWidget* parent = nullptr);
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;
    Form1(Form1&&) = delete;
    Form1& operator=(Form1&&) = delete;
    ~Form1() override;

    // The two link labels' addresses.
    [[nodiscard]] QUrl supportAddress() const;
    [[nodiscard]] QUrl webAddress() const;

  signals:
    // The window has been drawn once, and the browser starts right after.
    void firstShown();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void startBrowser();
    void Form_Load();
    void Command1_Click();
    void WebBrowser1_DownloadBegin();
    void Label3_Click();
    void Label4_Click();

    void applyWindowSettings();
    void applyTabOrder();
    void showInputError(std::u16string_view message);
    void openLink(const QUrl& address);

    std::unique_ptr<Ui::Form1> ui_;
    cellspot::LocateContext context_;
    bool drawn_ = false;
};
