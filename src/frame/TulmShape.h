#pragma once

#include <QWidget>

// A rule, like the form library's line shape: the whole widget painted in the text colour. A QFrame
// line is a 1-pixel pen centred on the widget's top edge, half outside it, so at scales such as 1.25
// and 1.5 what is left inside covers no device pixel and the rule vanishes; a filled rectangle of
// one logical pixel covers at least one device pixel at every scale.
class TShape final : public QWidget
{
    Q_OBJECT

public:
    explicit TShape(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
