/*
 * Installs each of the five recording doubles as its platform service for the life of the object,
 * and on destruction installs nullptr in place of each one.
 */
#include "tests/support/RecordingServices.h"

namespace testing_support {

RecordingServices::RecordingServices()
{
    platform::install<platform::Toaster>(&toaster);
    platform::install<platform::MessageBoxes>(&messages);
    platform::install<platform::Clock>(&clock);
    platform::install<platform::Shell>(&shell);
    platform::install<platform::Lifecycle>(&lifecycle);
}

RecordingServices::~RecordingServices()
{
    platform::install<platform::Toaster>(nullptr);
    platform::install<platform::MessageBoxes>(nullptr);
    platform::install<platform::Clock>(nullptr);
    platform::install<platform::Shell>(nullptr);
    platform::install<platform::Lifecycle>(nullptr);
}

} // namespace testing_support
