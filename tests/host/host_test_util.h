// Small helpers of the host tests.
#pragma once

#include <gtest/gtest.h>

#include "support/harness.h"

// Every host test starts with a clean error stack, contract log and fault switches, and with
// streams that behave in the default way whatever VORNHOST_STREAMS says.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        vorn_test::reset_host();
        vh_stream_behaviour_default_set(nullptr);
    }
    void TearDown() override { vh_fault_disarm_all(); }
    static void expect_no_contract_breach() { EXPECT_EQ(vorn_test::contract_log(), ""); }
    static void expect_contract_breach(const char* needle) {
        const std::string log = vorn_test::contract_log();
        EXPECT_NE(log.find(needle), std::string::npos) << "log: " << log;
        vh_contract_clear();
    }
};
