// Errors a handler does not catch stop inside it, wherever it is connected.
#include "platform/Guard.h"
#include "platform/KeyPress.h"
#include "services/Errors.h"
#include "tests/support/Fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

class Thrower final : public QObject
{
public:
    void fail()
    {
        ++started;
        throw DbError(QStringLiteral("database is locked"));
        ++finished; // never reached: the handler stops at the error
    }
    int started = 0;
    int finished = 0;
};

class GuardTest : public testing_support::KovoraTest
{
};

TEST_F(GuardTest, AButtonAKeyFilterAndATimerShowTheErrorAndStopThere)
{
    Thrower thrower;
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, &thrower, platform::Guarded(&thrower, &Thrower::fail));
    QLineEdit field;
    keypress::Install(&field, [&](QChar&) { thrower.fail(); });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &thrower, platform::Guarded(&thrower, &Thrower::fail));

    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::keyClick(&field, Qt::Key_1);
    timer.start(0);
    QTest::qWait(0);
    QCoreApplication::processEvents();

    EXPECT_EQ(thrower.started, 3);
    EXPECT_EQ(thrower.finished, 0);
    const QList<testing_support::Message> boxes = platform.messages.boxes;
    ASSERT_EQ(boxes.size(), 3);
    for (const auto& box : boxes)
        EXPECT_EQ(box.second, QStringLiteral("database is locked"));
    EXPECT_TRUE(field.text().isEmpty()); // the key whose handler failed is swallowed
}

} // namespace
