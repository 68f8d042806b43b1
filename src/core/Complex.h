// Complex16: the complex scalar of the whole system, two doubles (re, im) passed by value,
// with its arithmetic and named functions. Written out instead of std::complex so that the
// edge behaviour (division without scaling, branch cuts, signed zeros) is our own and fixed.
#pragma once

struct Complex16 {
  double re;
  double im;
};

Complex16 operator+(Complex16 a, Complex16 b);
Complex16 operator+(Complex16 a, double x);
Complex16 operator+(double x, Complex16 a);
Complex16 operator-(Complex16 a, Complex16 b);
Complex16 operator-(Complex16 a, double x);
Complex16 operator-(double x, Complex16 a);
Complex16 operator*(Complex16 a, Complex16 b);
Complex16 operator*(Complex16 a, double x);
Complex16 operator*(double x, Complex16 a);
Complex16 operator/(Complex16 a, Complex16 b);
Complex16 operator/(Complex16 a, double x);
Complex16 operator/(double x, Complex16 a);
void operator+=(Complex16& a, Complex16 b);
void operator+=(Complex16& a, double x);
void operator-=(Complex16& a, Complex16 b);
void operator-=(Complex16& a, double x);
void operator*=(Complex16& a, Complex16 b);
void operator*=(Complex16& a, double x);
void operator/=(Complex16& a, Complex16 b);
void operator/=(Complex16& a, double x);

Complex16 Cnum(double re, double im);
Complex16 Conjugate(Complex16 z);  // flips the sign bit of im: +0 becomes -0
double Cabs(Complex16 z);          // sqrt(re^2 + im^2), unscaled
Complex16 Cmult(Complex16 a, Complex16 b);
Complex16 Cmultd(Complex16 z, double x);
Complex16 Cdmult(double x, Complex16 z);
Complex16 Cadd(Complex16 a, Complex16 b);
Complex16 Caddd(Complex16 z, double x);
Complex16 Cdadd(double x, Complex16 z);
Complex16 Csub(Complex16 a, Complex16 b);
Complex16 Csubd(Complex16 z, double x);
Complex16 Cdsub(double x, Complex16 z);
Complex16 Cexp(Complex16 z);
Complex16 Cpow(Complex16 z, Complex16 w);  // principal value, cut on the negative real axis
Complex16 Cpowd(Complex16 z, double x);
Complex16 Clog(Complex16 z);
Complex16 Clog10(Complex16 z);
Complex16 Csin(Complex16 z);
Complex16 Ccos(Complex16 z);
Complex16 Csinh(Complex16 z);
Complex16 Ccosh(Complex16 z);
Complex16 Cpolar(double r, double phi);
// ln sqrt(a^2 + b^2) and log10 sqrt(a^2 + b^2), accurate when one part dominates.
double LogHypotemuse(double a, double b);
double Log10Hypotemuse(double a, double b);
