#!/usr/bin/env bash
# Installs with apt-get only the Debian packages that the build needs and that are missing.
set -euo pipefail

# Every header the build includes comes from one of these: the tests use GoogleMock's
# matchers as well as GoogleTest, and the benchmarks Google Benchmark; clang-format keeps
# the layout of the code (make format-check).
packages=(g++ make cmake ninja-build pkg-config liblua5.2-dev libopenblas-dev liblapack-dev
          libcerf-dev libgtest-dev libgmock-dev libbenchmark-dev clang-format)
optional=(ccache)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
missing_optional=()
for p in "${optional[@]}"; do installed "$p" || missing_optional+=("$p"); done

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then sudo_cmd=(sudo); else
    echo "missing packages: ${missing[*]} ${missing_optional[*]} (run as root to install)" >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing_optional[@]}" || \
    echo "optional packages not installed: ${missing_optional[*]}"
fi
