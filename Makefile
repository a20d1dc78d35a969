# Set-up, build and test in one place. `make demo` and `make test` work on a fresh Debian or Ubuntu
# machine: they install the missing build dependencies first.

BUILD_DIR     ?= build
ASAN_DIR      ?= build-asan
FUZZ_DIR      ?= build-libfuzzer
FUZZ_SECONDS  ?= 60
FUZZ_JOBS     ?= $(shell nproc)
FUZZ_DEPS     := clang libclang-rt-dev
JOBS          ?= $(shell nproc)
GENERATOR     := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
DEPS          := cmake g++ make ninja-build pkg-config qt6-base-dev libc-ares-dev libsodium-dev \
                 libqt6svg6 libssl-dev libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libbrotli-dev \
                 libzstd-dev libpsl-dev publicsuffix libidn2-dev libnghttp2-dev libre2-dev nlohmann-json3-dev \
                 libsqlite3-dev chromium dpkg-dev file appstream desktop-file-utils \
                 clang-format
SUDO          := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
DEMO_DIR      ?= $(CURDIR)/out/demo
# The version .clang-format was written for when it is there, else the distribution's default.
CLANG_FORMAT  ?= $(shell command -v clang-format-14 >/dev/null 2>&1 && echo clang-format-14 || echo clang-format)
FORMAT_FILES  := find src tests bench fuzz -name '*.cpp' -o -name '*.h'

.PHONY: all deps configure build test test-asan test-package package install fuzz demo gui bench check-offline \
        format format-check clean

all: build

deps:
	@missing=""; for p in $(DEPS); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	else echo "Build dependencies present."; fi

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The format check first, then the whole suite, the Debian package installed into a scratch root
# and run, the core once more under the address and undefined-behaviour sanitizers with leak
# detection on (configured without the GUI to show that the core builds without Qt), then the
# off-line check: real sites copied and compared in a browser.
test: format-check build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-package
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory check-offline

# The .deb (CPack): build/arvenstow_VERSION_ARCH.deb; `apt-get install ./build/arvenstow_*.deb`.
package: build
	@rm -f $(BUILD_DIR)/arvenstow_*.deb
	cd $(BUILD_DIR) && cpack -G DEB

test-package: package
	@sh tests/package/package_test.sh $(BUILD_DIR)

# Both programs and their data under PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

test-asan: deps
	@cmake -S . -B $(ASAN_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DARV_SANITIZE=ON \
	  -DARV_BUILD_GUI=OFF -DARV_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/asan/lsan.supp \
	  ctest --output-on-failure -j $(JOBS)

# Every libFuzzer target for FUZZ_SECONDS each on FUZZ_JOBS workers (all cores); what adds coverage
# is merged into fuzz/corpus/<target>/, and the executions of each target are printed at the end.
# FUZZ_TARGETS="url page_pass" runs only those.
fuzz: deps
	@for p in $(FUZZ_DEPS); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || \
	  { $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq \
	    --no-install-recommends $(FUZZ_DEPS); break; }; done
	@cmake -S . -B $(FUZZ_DIR) -G "$(GENERATOR)" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DARV_FUZZ_ENGINE=ON -DARV_SANITIZE=ON -DARV_BUILD_GUI=OFF -DARV_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target $$(for f in fuzz/*_fuzz.cpp; do basename $$f .cpp; done)
	@sh fuzz/tools/run_fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

demo: build
	@sh sample/run-demo.sh $(BUILD_DIR) $(DEMO_DIR)

gui: build
	$(BUILD_DIR)/src/app/arvenstow

# Copies real documentation sites served by nginx on 127.0.0.1 and compares the stored pages, opened
# from disk in headless Chromium, with the live ones (tools/check-offline/README.md). Installs its own
# packages. CHECK_OFFLINE_ARGS passes options on, e.g. CHECK_OFFLINE_ARGS="--sites fixture".
check-offline: build
	@sh tools/check-offline/run.sh $(BUILD_DIR) --out $(CURDIR)/out/check-offline $(CHECK_OFFLINE_ARGS)

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

format:
	@$(FORMAT_FILES) | xargs $(CLANG_FORMAT) -i

# Fails on any source file that `make format` would change, naming the file and the line.
format-check: deps
	@$(FORMAT_FILES) | xargs $(CLANG_FORMAT) --dry-run -Werror

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) out
