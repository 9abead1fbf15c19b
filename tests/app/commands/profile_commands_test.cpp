#include <gtest/gtest.h>

#include "tests/app/ipc/ipc_fixture.hpp"
