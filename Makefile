# Set-up, build and test on a Debian machine: `make demo` and `make test` do everything.
JOBS ?= $(shell nproc)
BUILD ?= build
DEMO ?= examples/nickel_L23_xas.lua

.PHONY: all deps configure build program demo test asan format format-check clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja

# Everything: the program, the unit tests and the benchmarks.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program alone, which is all the demo needs.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target mervix

# The demo writes its table and picture under the build folder, not into the repository.
demo: program
	mkdir -p $(BUILD)/demo
	./$(BUILD)/mervix $(DEMO) $(BUILD)/demo

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 900

asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMERVIX_SANITIZE=ON -DMERVIX_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest -j $(JOBS) --output-on-failure --timeout 1800

# The committed .clang-format lays out every C++ file; format-check fails when one differs.
FORMAT_FILES = $(shell find src tests bench -name '*.cpp' -o -name '*.h')

format: deps
	clang-format -i $(FORMAT_FILES)

format-check: deps
	clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf $(BUILD) build-asan
