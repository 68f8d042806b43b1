// Complex16: the complex scalar of the whole system, two doubles (re, im) passed by value.
#pragma once

struct Complex16 {
  double re;
  double im;
};
