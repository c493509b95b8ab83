#pragma once

#include <QWidget>

// The stock-in window. (Placeholder until the goods work lands.)
class TFormEnter final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormEnter)

public:
    explicit TFormEnter(QWidget* parent = nullptr);

    // Prepares the window for the signed-in user when the workbench opens it.
    void PrepareForUser();
};
