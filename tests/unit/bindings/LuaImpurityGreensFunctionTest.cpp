// The release of self-energy arrays: owned Green's functions go with their forms, borrowed ones
// and the spectra stay with their owners (a leak or a double free shows under the sanitizer).
#include <gtest/gtest.h>

#include <cstdlib>

#include "bindings/LuaImpurityGreensFunction.h"
#include "greens/BlockListOfPoles.h"
#include "greens/ListOfPoles.h"

namespace {

TEST(SelfEnergyArrays, OwnedGreensFunctionsAndOperatorListsAreReleased) {
  auto** operators = static_cast<OperatorType**>(std::calloc(3, sizeof(OperatorType*)));
  auto** spectra = static_cast<SpectraTypeArray**>(std::calloc(3, sizeof(SpectraTypeArray*)));
  auto** greens = static_cast<ResponsefunctionType**>(std::calloc(3, sizeof(ResponsefunctionType*)));
  ASSERT_TRUE(operators && spectra && greens);
  operators[0] = static_cast<OperatorType*>(std::calloc(2, sizeof(OperatorType)));
  SpectraTypeArray kept{0, nullptr, nullptr};
  spectra[1] = &kept;

  auto* block = new BlockListOfPoles;
  block->N = 2;
  block->BlockSize = 2;
  ASSERT_EQ(InitBlockListOfPoles(block), 0);
  greens[0] = new ResponsefunctionType;
  greens[0]->Type = 'L';
  greens[0]->IsBlock = true;
  greens[0]->Representation = block;
  greens[0]->SuggestedGrid = new double[2]{0, 1};
  greens[0]->NSuggestedGrid = 2;

  auto* scalar = new ListOfPoles;
  scalar->N = 1;
  ASSERT_EQ(InitListOfPoles(scalar), 0);
  greens[1] = new ResponsefunctionType;
  greens[1]->Type = 'L';
  greens[1]->Representation = scalar;

  // A borrowed record (a userdata's) is left to its owner.
  ListOfPoles borrowedForm;
  borrowedForm.N = 1;
  ASSERT_EQ(InitListOfPoles(&borrowedForm), 0);
  ResponsefunctionType borrowed;
  borrowed.Type = 'l';
  borrowed.Representation = &borrowedForm;
  greens[2] = &borrowed;

  EXPECT_EQ(FreeSelfEnergyArrayFromLua(3, operators, spectra, greens), 0);
  EXPECT_EQ(borrowed.Representation, &borrowedForm);
  EXPECT_EQ(borrowedForm.N, 1u);
  FreeListOfPoles(&borrowedForm);
}

}  // namespace
