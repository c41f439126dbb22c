// Watches the libgd calls the program makes, by standing in for a few GD
// functions in the test binary and passing each call on to the library.
//
// The binding calls GD directly; linking these definitions into the test
// executable puts them in front of libgd's own, so a test can see how
// many images are alive and make GD fail to create an image, without any
// hook in the program itself.
#ifndef RATESCOPE_TESTS_PLOTTERS_GD_SPY_H
#define RATESCOPE_TESTS_PLOTTERS_GD_SPY_H

namespace ratescope::test::gd_spy {

/// Forgets what was recorded and disarms any planned failure.
void reset();

/// Images made by gdImageCreateTrueColor minus those destroyed since the
/// last reset.
int live_images();

/// Makes the n-th gdImageCreateTrueColor call from now return null (n >= 1).
void fail_creation(int n);

}  // namespace ratescope::test::gd_spy

#endif
