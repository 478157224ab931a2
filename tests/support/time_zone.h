// SPDX-License-Identifier: Apache-2.0
// Test support: named time zones from the system's zone database.
#pragma once

#include <cctz/time_zone.h>
#include <gtest/gtest.h>

namespace zv::testing_support {

// The time zone `name` (such as "Europe/Berlin"); a zone that cannot be
// loaded fails the test and gives UTC.
inline cctz::time_zone zone(const char* name) {
  cctz::time_zone tz;
  EXPECT_TRUE(cctz::load_time_zone(name, &tz)) << name;
  return tz;
}

}  // namespace zv::testing_support
