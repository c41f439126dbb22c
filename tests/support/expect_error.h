// Checks that a statement throws an e_error of a type, message and code.
#ifndef RATESCOPE_TESTS_SUPPORT_EXPECT_ERROR_H
#define RATESCOPE_TESTS_SUPPORT_EXPECT_ERROR_H

#include <string>

#include <gtest/gtest.h>

// The do/while makes the macro one statement, so it also fits an unbraced if. Failures are
// recorded without ending the test. An exception of an unrelated type is not caught here and
// passes on to the caller; one derived from the expected type is accepted. The statement runs
// once, and its text appears in the failure message.
#define EXPECT_ERROR(statement, type, message, exit_code)                                   \
  do {                                                                                      \
    try {                                                                                   \
      statement;                                                                            \
      ADD_FAILURE() << #statement " threw nothing; expected " #type ": " << (message);      \
    } catch (const type& e) {                                                               \
      EXPECT_EQ(std::string(message), e.what()) << #statement " threw the wrong message";   \
      EXPECT_EQ((exit_code), e.code()) << #statement " threw the wrong exit code";          \
    }                                                                                       \
  } while (false)

#endif
