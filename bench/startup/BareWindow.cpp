// SPDX-License-Identifier: MIT
// The peer of fwreport's start-up: a bare Qt program with the same two
// widgets, set up the same way, showing texts it is given (argv[1], the
// listing with CR LF line breaks, and argv[2], the fingerprint) instead of
// reading and computing them.
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication Application(argc, argv);
    Application.setQuitOnLastWindowClosed(true);

    QWidget Window;
    Window.setWindowTitle("Form1");
    QFont Font;
    Font.setFamilies({"MS Sans Serif", QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    Font.setStyleHint(QFont::SansSerif);
    Font.setPixelSize(11);
    Window.setFont(Font);
    Window.setGeometry(120, 145, 648, 304);

    QPlainTextEdit Memo(&Window);
    Memo.setReadOnly(true);
    Memo.setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo.setTabChangesFocus(true);
    Memo.setGeometry(4, 5, 631, 234);
    Memo.setPlainText(QString::fromLatin1(argc > 1 ? argv[1] : "Memo1").replace("\r\n", "\n"));

    QLineEdit Edit(&Window);
    Edit.setGeometry(6, 248, 629, 21);
    Edit.setText(QString::fromLatin1(argc > 2 ? argv[2] : "Edit1"));

    Memo.setFocus();
    Window.show();
    return QApplication::exec();
}
