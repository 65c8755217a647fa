// The product's precompiled headers plus GoogleTest, for the test programs.
#include "Product.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
