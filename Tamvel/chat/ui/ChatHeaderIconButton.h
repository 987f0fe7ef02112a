#pragma once

#include <QAbstractButton>
#include <QString>

// The 26-point icon button of the chat header and the composer bar: faint
// fill, hairline outline, a symbol and a tooltip.
class ChatHeaderIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    ChatHeaderIconButton(const QString &symbolName, const QString &helpText, QWidget *parent = nullptr);
    void setSymbol(const QString &symbolName);
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};
