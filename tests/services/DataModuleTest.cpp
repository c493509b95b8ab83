#include "tests/support/Fixture.h"
