#include "goods/UnitEnter.h"

TFormEnter::TFormEnter(QWidget* parent) : QWidget(parent) {}

void TFormEnter::PrepareForUser()
{
    setWindowTitle(QStringLiteral("入库数据管理"));
}
