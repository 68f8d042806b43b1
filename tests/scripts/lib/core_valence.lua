-- The four-mode model of the two-step spectrum tests: two core levels (modes 0, 1) and two
-- coupled valence levels (modes 2, 3) holding one electron. From |1000> the absorption T1 reaches
-- the valence pair alone, and the emission T2 takes its mode-2 part back to |1000>.
return {
  H = -10 * NewOperator("Number", 4, 0, 0) - 9 * NewOperator("Number", 4, 1, 1)
    + 1 * NewOperator("Number", 4, 2, 2) + 2 * NewOperator("Number", 4, 3, 3)
    + NewOperator(4, 0, { { 2, -3, 0.5 }, { 3, -2, 0.5 } }),
  T1 = NewOperator(4, 0, { { 2, -0, 1 }, { 3, -1, 1 } }),
  T2 = NewOperator(4, 0, { { 0, -2, 1 } }),
  psi = NewWavefunction(4, 0, { { "1000", 1 } }),
}
