// The search dialog's "looking for computers" animation: a magnifier that
// sweeps over a row of computers.
#pragma once

#include <QTimer>
#include <QWidget>

class FindAnimation final : public QWidget
{
    Q_OBJECT
public:
    explicit FindAnimation(QWidget *parent = nullptr);

    static constexpr int kFrameCount = 12;

    void rewind();
    // Plays every frame `repeats` times from the current frame on.
    void play(int repeats);
    void stop();
    int frame() const { return currentFrame; }

    QSize sizeHint() const override { return {240, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void step();

    QTimer timer;
    int currentFrame = 0;
    int framesLeft = 0;
};
