#pragma once

#include "platform/LabelReport.h"
#include "tests/support/Fixture.h"

#include <QImage>
#include <memory>

class TFormEnter;

namespace goods_testing {

// Label printer double: keeps what each preview and print job would have put on paper.
class RecordingLabelPrinter final : public platform::LabelPrinter
{
public:
    struct Job
    {
        bool preview = false;
        int copies = 0;
        QString printer;
        QString source; // template file
        QList<platform::LabelObject> objects;
        QImage image;
    };
    void preview(const platform::LabelReport& report, const QString& printerName) override;
    QString print(const platform::LabelReport& report, int copies, const QString& printerName) override;

    int resolution(const QString&) override { return dpi; }

    QList<Job> jobs;
    QString failure; // returned by print when set
    int dpi = platform::DefaultLabelDpi;
};

// The shipped templates' folder (the source tree's "src" parent).
QString programFolder();

// A stock-in window test: the recording label printer installed, a window on the test's session.
class StockInTest : public testing_support::KovoraTest
{
protected:
    StockInTest();
    ~StockInTest() override;

    // Creates the window (after the test has signed in) and prepares it as the workbench does.
    TFormEnter& open();
    // Types text into a field key by key through its key filter.
    void type(QWidget* field, const QString& text);
    void pressEnter(QWidget* field);

    RecordingLabelPrinter labels;
    std::unique_ptr<TFormEnter> window;
};

} // namespace goods_testing
