// A slider whose tick marks follow the palette's text colour. The base style draws them in a
// shade of the window colour, which all but vanishes on a dark panel.
#pragma once

#include <QSlider>

class TTickSlider : public QSlider {
public:
    explicit TTickSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
