// Impurity-unfolding drivers for one-band lattices and the series that averages them.
#include "lattice/ImpurityUnfolding.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/Failure.h"
#include "core/MatrixAlgebra.h"
#include "core/MatrixFiles.h"
#include "core/Owned.h"
#include "core/Random.h"
#include "lattice/BandstructurePath.h"
#include "lattice/TightBindingBands.h"
#include "lattice/TightBindingCharacters.h"
#include "lattice/TightBindingDef.h"
#include "lattice/TightBindingModels.h"
#include "lattice/TightBindingSuperCell.h"
#include "spectra/SpectraFiles.h"

namespace {

using OwnedMatrix = Owned<MatrixType, FreeMatrix>;
using OwnedModel = Owned<TightBindingDef, FreeTightBindingDef>;
using OwnedPath = Owned<BandstructurePathType, FreeBandstructurePath>;
using OwnedSpectrum = Owned<SpectraType, SpectrumFree>;

// Selects the model, the box, the band path and the energy window of a run. The public entry
// points ending in 3D, 2D and 1D stand for Cubic, Square and Chain.
enum class Lattice { Cubic, Square, Chain };

// The energy grid of the densities of states and Fermi maps of the random members.
constexpr double kGridEmin = -1.532;
constexpr double kGridEmax = 0.782;
constexpr double kGridStep = 0.002;
// Intervals, not points: (0.782 + 1.532) / 0.002 = 1157, so the grid has 1158 energies with both
// ends included. The bounds, the step and this number must be changed together.
constexpr int kGridSteps = 1157;
// Weights computed for each state. Much of the code below has three colour channels to match, so
// this number cannot be changed alone.
constexpr int kCharacters = 3;

// One corner of a band path. MakePath turns the letter into coordinates.
struct PathStop {
  char label;
  int steps;  // k points from this stop to the next; 1 on the last
};

// The picture settings of one kind of run: the path gives the horizontal axis, Emin to Emax over
// the given number of rows the vertical one, and ticks are the energies marked on it.
struct Member {
  Lattice lattice;
  std::vector<PathStop> path;
  double Emin, Emax;
  int rows;
  std::vector<double> ticks;
};

std::vector<double> Ticks(double first, double step, int count) {
  std::vector<double> ticks;
  // Each tick is computed from the first one, not from its neighbour, so rounding errors do not
  // add up. Ticks(-6, 3, 6) gives -6, -3, 0, 3, 6 and 9.
  for (int i = 0; i < count; ++i) ticks.push_back(first + step * i);
  return ticks;
}

// Settings for one impurity, with a window around the whole band. The step numbers follow the
// lengths of the segments, which keeps the k spacing nearly even: G-M, M-X and G-R are as sqrt(2)
// : 1 : sqrt(3), hence 142, 100 and 174. The tables are static, so the returned reference stays
// valid.
const Member& SingleMember(Lattice lattice) {
  static const Member cubic{
      Lattice::Cubic, {{'G', 142}, {'M', 100}, {'X', 100}, {'G', 174}, {'R', 1}}, -6.3, 9.3, 516,
      Ticks(-6, 3, 6)};
  static const Member square{Lattice::Square, {{'G', 213}, {'M', 150}, {'X', 150}, {'G', 1}}, -4.2, 6.2, 513,
                             Ticks(-4, 2, 6)};
  static const Member chain{Lattice::Chain, {{'G', 500}, {'X', 1}}, -2.1, 3.1, 500, Ticks(-2, 1, 6)};
  return lattice == Lattice::Cubic ? cubic : lattice == Lattice::Square ? square : chain;
}

// Settings for random impurities. Cubic and square use the energy window and step number of the
// densities of states, so pictures and spectra cover the same range. The chain, for which no
// densities are computed, has a wider window of its own.
const Member& RandomMember(Lattice lattice) {
  static const Member cubic{Lattice::Cubic, {{'G', 284}, {'M', 200}, {'X', 200}, {'G', 348}, {'R', 1}},
                            kGridEmin,      kGridEmax,
                            kGridSteps,     Ticks(-1.5, 0.25, 10)};
  static const Member square{Lattice::Square, {{'G', 284}, {'M', 200}, {'X', 200}, {'G', 1}},
                             kGridEmin,       kGridEmax,
                             kGridSteps,      Ticks(-1.5, 0.25, 10)};
  static const Member chain{Lattice::Chain, {{'G', 500}, {'X', 1}}, -2.3, 5.3, 500, Ticks(-2, 1, 8)};
  return lattice == Lattice::Cubic ? cubic : lattice == Lattice::Square ? square : chain;
}

std::string FileName(const char* base, const char* suffix) {
  return std::string(base) + suffix;
}

int MakePath(const Member& member, BandstructurePathType* path) {
  const int n = static_cast<int>(member.path.size());
  // The array is uninitialised memory, so the loop below has to set the label, the step number and
  // the three coordinates of each point. The caller's path owns it afterwards.
  path->Point = static_cast<BandstructurePathPointType*>(std::malloc(sizeof(BandstructurePathPointType) * n));
  if (path->Point == nullptr)
    return Failure(1, "Error in the impurity unfolding: no memory for the band path\n");
  path->NPoints = n;
  path->Dimension = 3;
  for (int p = 0; p < n; ++p) {
    BandstructurePathPointType& point = path->Point[p];
    point.Label = member.path[p].label;
    point.NkPoints = member.path[p].steps;
    const char l = point.Label;
    // G is (0, 0, 0), X is (pi, 0, 0), M is (pi, pi, 0) and R is (pi, pi, pi). A label other than
    // these four would be taken for X.
    point.Q[0] = l == 'G' ? 0.0 : M_PI;
    point.Q[1] = l == 'M' || l == 'R' ? M_PI : 0.0;
    point.Q[2] = l == 'R' ? M_PI : 0.0;
  }
  return 0;
}

// The one-band model of the lattice, and its box of n cells along each periodic direction.
int MakeModels(Lattice lattice, int n, TightBindingDef* unit, TightBindingDef* super) {
  int status = lattice == Lattice::Cubic    ? CreateOneBandCubicLaticeTightBindingDef(unit)
               : lattice == Lattice::Square ? CreateOneBandSquareLaticeTightBindingDef(unit)
                                            : CreateOneBandChainLaticeTightBindingDef(unit);
  if (status != 0) return 1;
  // Only periodic directions are enlarged: n = 4 gives the box (4, 4, 4) for the cubic lattice,
  // (4, 4, 1) for the square one and (4, 1, 1) for the chain.
  const int box[3] = {n, lattice == Lattice::Chain ? 1 : n, lattice == Lattice::Cubic ? n : 1};
  return CreateTightBindingSquareSuperCell(*unit, super, box);
}

// The stride between the on-site blocks of neighbouring atoms in the list H of a super cell: 2 d +
// 1 in d dimensions, one on-site block and two neighbours along each direction. It has to agree
// with the way the models lay out their blocks.
int BlocksPerSite(Lattice lattice) {
  return lattice == Lattice::Cubic ? 7 : lattice == Lattice::Square ? 5 : 3;
}

// The bands along the member's path with three characters, their files and pictures. The
// character-2 picture goes to bw and the pictures of characters 0, 2, 1 to rgb when these are
// given; otherwise they are released here.
int BandsAndPictures(const TightBindingDef& super, const Member& member, const char* name, MatrixType* bw,
                     MatrixType* rgb) {
  OwnedPath path;
  if (MakePath(member, path.get()) != 0) return 1;
  OwnedMatrix bands;
  OwnedMatrix characters[kCharacters];
  MatrixType raw[kCharacters] = {};
  const int status = TightBindingBANDSCharacter(super, *path, bands.get(), kCharacters, raw,
                                                EigenFunctionToCharactersOnsiteEnergyPhase);
  // The plain matrices get their owners before the status is looked at, so that results of a
  // failed call are released as well.
  for (int c = 0; c < kCharacters; ++c) characters[c] = OwnedMatrix(raw[c]);
  if (status != 0) return 1;

  if (FilePrintPlainMatrix(*bands, FileName(name, ".energy").c_str(), "w") != 0) return 1;
  for (int c = 0; c < kCharacters; ++c) {
    const std::string file = std::string(name) + ".character_00" + std::to_string(c);
    if (FilePrintPlainMatrix(*characters[c], file.c_str(), "w") != 0) return 1;
  }

  const int NLines = static_cast<int>(member.ticks.size());
  OwnedMatrix all;
  if (TightBindingBANDSToMatrix(member.Emin, member.Emax, member.rows, *bands, all.get()) != 0) return 1;
  TightBindingAddAxesToMatrix(member.Emin, member.Emax, NLines, member.ticks.data(), *path, all.get());
  if (FilePrintRealMatrixToBitmap(*all, FileName(name, "_all.bmp").c_str(), RealToRGBColorBWInverse) != 0)
    return 1;

  // Channel images: characters 0, 2 and 1; the second is also the black-and-white picture.
  const int order[3] = {0, 2, 1};
  // channel[i] holds the picture of character order[i]. Index 1, character 2, therefore serves
  // twice: as the green channel position of the colour image and alone as the _BW picture.
  OwnedMatrix channel[3];
  for (int i = 0; i < 3; ++i) {
    if (TightBindingBANDSCharacterToMatrix(member.Emin, member.Emax, member.rows, *bands,
                                           *characters[order[i]], channel[i].get()) != 0)
      return 1;
    TightBindingAddAxesToMatrix(member.Emin, member.Emax, NLines, member.ticks.data(), *path,
                                channel[i].get());
  }
  if (FilePrintRealMatrixToBitmap(*channel[1], FileName(name, "_BW.bmp").c_str(), RealToRGBColorBWInverse) !=
      0)
    return 1;
  // Plain copies of the matrix records for the call; the storage still belongs to channel.
  const MatrixType three[3] = {*channel[0], *channel[1], *channel[2]};
  if (FilePrintReal3MatrixToBitmap(three, FileName(name, "_RGB.bmp").c_str(), Real3ToRGBColorSimpleInverse) !=
      0)
    return 1;
  // The results are handed over only when both destinations are given. Otherwise the channels are
  // freed on return and just the files remain.
  if (bw != nullptr && rgb != nullptr) {
    MatrixType copy{};
    // bw needs storage of its own, because channel[1] itself goes out as rgb[1] and two owners of
    // one matrix would free it twice. The copy comes before any output is set, so a failure here
    // changes neither bw nor rgb.
    if (MatrixCopy(&copy, *channel[1]) != 0)
      return Failure(1, "Error in the impurity unfolding: no memory\n");
    *bw = copy;
    for (int i = 0; i < 3; ++i) rgb[i] = channel[i].release();
  }
  return 0;
}

// Densities of states by on-site-energy character on a k grid of random size, and the unfolded
// Fermi maps of the super cell, for the 3D and 2D random members.
int DensitiesAndFermiMaps(const TightBindingDef& super, Lattice lattice, int n, const char* name,
                          SpectraType* dos, MatrixType* fermi) {
  // The number of k points shrinks with the box, as a larger super cell has a smaller Brillouin
  // zone. With a random fraction of 0.5 and n = 4 this is (15 + 200) / 4 = 53.75, cut to 53, and
  // the cubic grid becomes 53 x 54 x 55. n must not exceed 200, or the result can reach 0.
  const int R = static_cast<int>(std::trunc((SharedRand() * (1.0 / 32768.0) * 30 + 200) / n));
  const int Nk[3] = {R, R + 1, lattice == Lattice::Cubic ? R + 2 : 1};
  // A template with the energy grid but no data; each of the three spectra is allocated from it.
  SpectraType grid{};
  std::snprintf(grid.Name, sizeof grid.Name, "DOS");
  grid.NE = kGridSteps;
  grid.Emin = kGridEmin;
  grid.Emax = kGridEmax;
  grid.dE = kGridStep;
  grid.EminPole = kGridEmin;
  grid.EmaxPole = kGridEmax;
  grid.ResonantEnergy = NAN;
  OwnedSpectrum spectra[kCharacters];
  for (int c = 0; c < kCharacters; ++c)
    if (SpectrumAllocate(grid, spectra[c].get()) != 0) return 1;
  // These records share their storage with spectra, which keeps the ownership. The values computed
  // through filled are thus what spectra releases at the end, and an early return frees them once.
  SpectraType filled[kCharacters] = {*spectra[0], *spectra[1], *spectra[2]};
  if (TightBindingDOSCharacter(super, Nk, filled, kCharacters, EigenFunctionToCharactersOnsiteEnergy) != 0)
    return 1;
  if (FilePrintSpectra(filled, kCharacters, FileName(name, ".DOS").c_str(), "w") != 0) return 1;
  if (fermi != nullptr) {
    const double k0[3] = {0, 0, 0};
    // The edges of the super cell's reciprocal cell in the plane. n of them side by side span the
    // 2 pi of the unit cell: for n = 4 each is pi / 2.
    const double d1[3] = {2 * M_PI / n, 0, 0};
    const double d2[3] = {0, 2 * M_PI / n, 0};
    if (TightBindingFermiCharacterUnfolding(super, kGridEmin, kGridEmax, kGridSteps, k0, d1, d2, n, n, fermi,
                                            kCharacters,
                                            EigenFunctionToCharactersOnsiteEnergyPhaseRGBkshifted) != 0)
      return 1;
  }
  // dos is written only after the last step that can fail, so the caller receives three spectra or
  // none.
  for (int c = 0; c < kCharacters; ++c) dos[c] = spectra[c].release();
  return 0;
}

int SingleImpurity(Lattice lattice, int n, double value, const char* name) {
  OwnedModel unit, super;
  if (MakeModels(lattice, n, unit.get(), super.get()) != 0) return 1;
  if (lattice != Lattice::Cubic) {
    // Printed before the impurity is set, so the listing shows the undisturbed models.
    PrintTightBindingDef(*unit);
    PrintTightBindingDef(*super);
  }
  // Block 0 is the on-site block of the first atom. In a periodic box the choice of the site makes
  // no difference to the bands.
  super->H[0].H.Re[0][0] = value;
  return BandsAndPictures(*super, SingleMember(lattice), name, nullptr, nullptr);
}

int RandomImpurity(Lattice lattice, int n, double rho, double value, const char* name, MatrixType* bw,
                   MatrixType* rgb, SpectraType* dos, MatrixType* fermi) {
  OwnedModel unit, super;
  if (MakeModels(lattice, n, unit.get(), super.get()) != 0) return 1;
  // Must come before the bands and densities, which both read the on-site energies set here.
  TightBindingPlaceRandomImpurities(super.get(), BlocksPerSite(lattice), rho, value);
  OwnedMatrix picture;
  OwnedMatrix channels[3];
  MatrixType bwOut{}, rgbOut[3] = {};
  if (BandsAndPictures(*super, RandomMember(lattice), name, &bwOut, rgbOut) != 0) return 1;
  // From here the pictures have owners, so a failure in the densities below releases them. The
  // caller's bw and rgb are set at the very end, after everything has succeeded.
  picture = OwnedMatrix(bwOut);
  for (int i = 0; i < 3; ++i) channels[i] = OwnedMatrix(rgbOut[i]);
  // The chain skips this step, which is why its entry point may pass null for dos and fermi.
  if (lattice != Lattice::Chain && DensitiesAndFermiMaps(*super, lattice, n, name, dos, fermi) != 0) return 1;
  *bw = picture.release();
  for (int i = 0; i < 3; ++i) rgb[i] = channels[i].release();
  return 0;
}

}  // namespace

// Draws once per site, in the order of the atoms, so the state of the shared generator fixes the
// pattern. H must hold the given number of blocks for each atom, the on-site block first. The
// pattern is printed as a row of 0 and 1.
void TightBindingPlaceRandomImpurities(TightBindingDef* super, int blocks, double rho, double value) {
  const int sites = super->Crystal.NAtoms;
  int impurities = 0;
  for (int s = 0; s < sites; ++s) {
    // The comparison is strict: with rho = 0 a draw of 0 gives no impurity, and with rho = 1 a
    // draw below 32768 gives one. The number of impurities varies from call to call; only its mean
    // is set by rho.
    const bool impurity = rho > SharedRand() * (1.0 / 32768.0);
    // Sites without an impurity are reset to 0 as well, so a model can be filled again without
    // keeping old impurities.
    super->H[blocks * s].H.Re[0][0] = impurity ? value : 0.0;
    impurities += impurity ? 1 : 0;
    std::printf("%1i", impurity ? 1 : 0);
  }
  std::printf("\n");
  std::printf("Number of Impurities: %i\n", impurities);
  std::printf("Number of Sites     : %i\n", sites);
  std::printf("Rho                 : %22.15E\n", sites > 0 ? static_cast<double>(impurities) / sites : 0.0);
  std::printf("Rho average (input) : %22.15E\n", rho);
  std::fflush(stdout);
}

int TightBindingImpurityUnfolding1Impurity3D(int n, double value, const char* name) {
  return SingleImpurity(Lattice::Cubic, n, value, name);
}
int TightBindingImpurityUnfolding1Impurity2D(int n, double value, const char* name) {
  return SingleImpurity(Lattice::Square, n, value, name);
}
int TightBindingImpurityUnfolding1Impurity1D(int n, double value, const char* name) {
  return SingleImpurity(Lattice::Chain, n, value, name);
}

int TightBindingImpurityUnfoldingRandomImpurity3D(int n, double rho, double value, const char* name,
                                                  MatrixType* bw, MatrixType* rgb, SpectraType* dos,
                                                  MatrixType* fermi) {
  return RandomImpurity(Lattice::Cubic, n, rho, value, name, bw, rgb, dos, fermi);
}
int TightBindingImpurityUnfoldingRandomImpurity2D(int n, double rho, double value, const char* name,
                                                  MatrixType* bw, MatrixType* rgb, SpectraType* dos,
                                                  MatrixType* fermi) {
  return RandomImpurity(Lattice::Square, n, rho, value, name, bw, rgb, dos, fermi);
}
int TightBindingImpurityUnfoldingRandomImpurity1D(int n, double rho, double value, const char* name,
                                                  MatrixType* bw, MatrixType* rgb) {
  return RandomImpurity(Lattice::Chain, n, rho, value, name, bw, rgb, nullptr, nullptr);
}

namespace {

constexpr const char* kSeries = "TightBindingImpurityUnfoldingRandomImpuritySeries";
// The number of Fermi images written, larger than the 1158 energies a member fills. The last 1283
// - 1158 = 125 images show the zero map.
constexpr int kSeriesEnergies = 1283;
constexpr int kSeriesMapSize = 320;
// The energies of the Fermi maps that a member fills: the points of its energy grid.
constexpr int kFilledEnergies = kGridSteps + 1;

// The series' Fermi maps: storage for the maps a member fills (none for the chain), and one
// zero image that stands for every map no member touches.
struct SeriesMaps {
  // The map of character c at energy index Q is element Q * kCharacters + c. The destructor frees
  // the matrices, so an object of this type must not be copied.
  std::vector<MatrixType> filled;
  MatrixType zero{};
  ~SeriesMaps() {
    for (MatrixType& m : filled) FreeMatrix(&m);
    FreeMatrix(&zero);
  }
  int Allocate(int energies) {
    // Starts with empty records throughout. If InitMatrix fails midway, the destructor then finds
    // either an allocated matrix or an empty record, never an undefined one.
    filled.assign(static_cast<size_t>(energies) * kCharacters, MatrixType{});
    for (MatrixType& m : filled) {
      m.Ni = m.Nj = kSeriesMapSize;
      if (InitMatrix(&m) != 0) return Failure(1, "InitMatrix failed in %s\n", kSeries);
    }
    zero.Ni = zero.Nj = kSeriesMapSize;
    if (InitMatrix(&zero) != 0) return Failure(1, "InitMatrix failed in %s\n", kSeries);
    return 0;
  }
};

// One run of the random member of the given dimension; the chain member leaves dos alone.
int RunMember(int type, int n, double rho, double value, const char* name, MatrixType* bw, MatrixType* rgb,
              SpectraType* dos, MatrixType* fermi) {
  // Any type other than 3 and 2 runs the chain; the series rejects numbers outside 1 to 3
  // beforehand.
  if (type == 3)
    return TightBindingImpurityUnfoldingRandomImpurity3D(n, rho, value, name, bw, rgb, dos, fermi);
  if (type == 2)
    return TightBindingImpurityUnfoldingRandomImpurity2D(n, rho, value, name, bw, rgb, dos, fermi);
  return TightBindingImpurityUnfoldingRandomImpurity1D(n, rho, value, name, bw, rgb);
}

// What one run of a random member hands back, owned.
struct MemberOutputs {
  OwnedMatrix bw;
  OwnedMatrix rgb[3];
  OwnedSpectrum dos[kCharacters];
  int Run(int type, int n, double rho, double value, const char* name, MatrixType* fermi) {
    // Empty records to begin with: outputs that a run does not set, such as the spectra of the
    // chain or those of a failed run, are then wrapped as empty ones.
    MatrixType b{}, c[3] = {};
    SpectraType d[kCharacters] = {};
    const int status = RunMember(type, n, rho, value, name, &b, c, d, fermi);
    bw = OwnedMatrix(b);
    for (int i = 0; i < 3; ++i) rgb[i] = OwnedMatrix(c[i]);
    for (int i = 0; i < kCharacters; ++i) dos[i] = OwnedSpectrum(d[i]);
    return status;
  }
};

int WriteFermiMaps(SeriesMaps& maps, int count, const char* name) {
  char suffix[64];
  for (int Q = 0; Q < kSeriesEnergies; ++Q) {
    MatrixType three[3];
    for (int c = 0; c < kCharacters; ++c) {
      const size_t index = static_cast<size_t>(Q) * kCharacters + c;
      // Past the filled energies, and at each energy for the chain, the three channels share the
      // one zero map. The number of files is therefore the same for each type.
      if (index < maps.filled.size()) {
        // The scaling works on the stored map itself, so this function may run only once per
        // series. It divides by the number of runs and brightens by 32: for count = 8 the factor
        // is 4. The record is copied into three afterwards.
        MatrixScalarMultiply(&maps.filled[index], 32.0 / count, 0.0);
        three[c] = maps.filled[index];
      } else {
        three[c] = maps.zero;
      }
    }
    std::snprintf(suffix, sizeof suffix, "_All_Fermi_%05i.bmp", Q);
    if (FilePrintReal3MatrixToBitmap(three, FileName(name, suffix).c_str(), Real3ToRGBColorSimpleInverse) !=
        0)
      return 1;
  }
  return 0;
}

}  // namespace

// Finds where the summed density reaches three fillings, once from below and once from above.
// dos[0] is the total, dos[1] the impurity and dos[2] the material part, each a weight per grid
// point on the grid of the random members; the total must add up to 1, since no energy step is
// multiplied in.
void TightBindingImpurityFillingAnalysis(const SpectraType* dos, double rho) {
  static const char* const kLabels[3] = {"Fermi energy for s0 doped with s1",
                                         "Fermi energy for s1 doped with s1",
                                         "Fermi energy for s1 doped with s2"};
  // For rho = 0.1 the fillings are 0.05, 0.5 and 0.55: half the impurity weight, half of all
  // states, and the impurity weight plus half of the material's.
  const double targets[3] = {rho / 2, 0.5, (rho + 1) / 2};
  const int NE = static_cast<int>(dos[0].NE);
  auto report = [&](int j, int s, double impurity, double material) {
    std::printf("%s: %4i %lf filling of impurity: %lf of material: %lf\n", kLabels[j], s,
                kGridEmin + kGridStep * s, impurity, material);
  };
  double total = 0, impurity = 0, material = 0;
  bool done[3] = {false, false, false};
  // NE counts intervals, so index NE is included. The flags keep each target to its first
  // crossing, and one step may report several targets.
  for (int s = 0; s <= NE; ++s) {
    total += dos[0].Re[s];
    impurity += dos[1].Re[s];
    material += dos[2].Re[s];
    for (int j = 0; j < 3; ++j)
      if (!done[j] && total >= targets[j]) {
        report(j, s, impurity, material);
        done[j] = true;
      }
  }
  // The second pass starts from full bands and removes states from the top. At a gap the two
  // passes give its two edges: with weights 0.25 at s = 0 to 3 and target 0.5, the first stops at
  // s = 1 and this one at s = 2.
  total = 1;
  impurity = rho;
  material = 1 - rho;
  bool down[3] = {false, false, false};
  for (int s = NE; s >= 1; --s) {
    total -= dos[0].Re[s];
    impurity -= dos[1].Re[s];
    material -= dos[2].Re[s];
    for (int j = 0; j < 3; ++j)
      if (!down[j] && total <= targets[j]) {
        report(j, s, impurity, material);
        down[j] = true;
      }
  }
  std::fflush(stdout);
}

int TightBindingImpurityUnfoldingRandomImpuritySeries(int type, int n, double rho, double value, int count,
                                                      const char* name) {
  if (type < 1 || type > 3) return FailureIn(1, kSeries, "the type %i is not 3, 2 or 1\n", type);
  if (count < 1) return FailureIn(1, kSeries, "the count %i must be at least 1\n", count);
  SeriesMaps maps;
  if (maps.Allocate(type == 1 ? 0 : kFilledEnergies) != 0) return 1;
  // Null for the chain, for which no maps are allocated.
  MatrixType* fermi = maps.filled.empty() ? nullptr : maps.filled.data();
  // Seeded once for the whole series. Seeding inside the loop would give runs started within the
  // same second the same impurities.
  SharedSrand(static_cast<unsigned>(std::time(nullptr)));

  const std::string single = FileName(name, "_single");
  MemberOutputs sum;
  // The first run's results serve as the sum, which gives it the right sizes without a separate
  // allocation. The repetitions therefore start at 1. Each run writes under the same _single name,
  // so those files end up showing the last one.
  if (sum.Run(type, n, rho, value, single.c_str(), fermi) != 0) return 1;
  for (int l = 1; l < count; ++l) {
    std::fflush(stdout);
    std::printf("Repetition %i from %i\n", l, count);
    MemberOutputs run;
    if (run.Run(type, n, rho, value, single.c_str(), fermi) != 0) return 1;
    // The spectra of a chain run are empty records and take no part in the sum.
    if (type != 1)
      for (int i = 0; i < kCharacters; ++i) AddMultipliedSpectra(sum.dos[i].get(), *run.dos[i], 1.0, 0.0);
    MatrixAdd(sum.bw.get(), *run.bw, 1.0, 0.0);
    for (int i = 0; i < 3; ++i) MatrixAdd(sum.rgb[i].get(), *run.rgb[i], 1.0, 0.0);
  }
  OwnedMatrix& bw = sum.bw;
  OwnedMatrix* rgb = sum.rgb;
  OwnedSpectrum* dos = sum.dos;

  const double average = 1.0 / count;
  MatrixScalarMultiply(bw.get(), average, 0.0);
  for (int i = 0; i < 3; ++i) MatrixScalarMultiply(rgb[i].get(), average, 0.0);
  if (type != 1) {
    for (int i = 0; i < kCharacters; ++i) SpectraScalarMultiply(dos[i].get(), average, 0.0);
    // Taken after the scaling, so that the file and the filling analysis get the averaged spectra;
    // the analysis relies on a total weight of 1.
    SpectraType spectra[kCharacters] = {*dos[0], *dos[1], *dos[2]};
    if (FilePrintSpectra(spectra, kCharacters, FileName(name, "_All_DOS.dat").c_str(), "w") != 0) return 1;
    TightBindingImpurityFillingAnalysis(spectra, rho);
  }

  // Written before the loop below changes the matrix, so the data file holds the plain average.
  if (FilePrintPlainMatrix(*bw, FileName(name, "_All.dat").c_str(), "w") != 0) return 1;
  for (int factor = 1; factor <= 8; factor *= 2) {
    if (factor > 1) {
      // The matrices are doubled in place, so the factors 1, 2, 4 and 8 build on each other and
      // the order of the passes matters. Higher factors bring out faint bands. After the loop the
      // matrices hold eight times the average.
      MatrixScalarMultiply(bw.get(), 2.0, 0.0);
      for (int i = 0; i < 3; ++i) MatrixScalarMultiply(rgb[i].get(), 2.0, 0.0);
    }
    const std::string bwFile = std::string(name) + "_All_BW_" + std::to_string(factor) + ".bmp";
    const std::string rgbFile = std::string(name) + "_All_RGB_" + std::to_string(factor) + ".bmp";
    if (FilePrintRealMatrixToBitmap(*bw, bwFile.c_str(), RealToRGBColorBWInverse) != 0) return 1;
    const MatrixType three[3] = {*rgb[0], *rgb[1], *rgb[2]};
    if (FilePrintReal3MatrixToBitmap(three, rgbFile.c_str(), Real3ToRGBColorSimpleInverse) != 0) return 1;
  }
  return WriteFermiMaps(maps, count, name);
}
