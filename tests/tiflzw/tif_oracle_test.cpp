// Oracle tests against libtiff (filled in below).
#include <gtest/gtest.h>
