# Set-up, build, run and test in one place. Every target first makes sure the
# Debian packages the build needs are installed.

PACKAGES := cmake g++ make pkg-config git libsdl2-dev libadplug-dev libpng-dev \
            zlib1g-dev libxxhash-dev libgtest-dev libgmock-dev libbenchmark-dev console-data \
            xvfb xauth x11-apps imagemagick tmux libncurses-dev ncurses-term xterm xfonts-base xdotool \
            groff-base libvterm-dev
# libcpuid exists for x86 only; elsewhere the program asks the system.
ifneq ($(filter amd64 i386,$(shell dpkg --print-architecture 2>/dev/null)),)
PACKAGES += libcpuid-dev
endif
PRESET ?= default
# The clang presets need the compiler (and libFuzzer's runtime); nobody
# else has to install them.
ifeq ($(PRESET),clang)
PACKAGES += clang
endif
ifeq ($(PRESET),fuzz)
PACKAGES += clang libclang-rt-dev
endif
FUZZ_SECONDS ?= 60
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

# The web page: emscripten for the program, node for its unit tests, the
# asset tools from the native build, AdPlug's and libbinio's Debian sources;
# the browser test drives Debian's Chromium.
WEB_PACKAGES := emscripten nodejs python3 dpkg-dev libbinio-dev
WEB_TEST_PACKAGES := chromium chromium-driver python3-selenium
WEB_PORT ?= 8000
WEB_TOOLS := imgc fontc radc embed render

.PHONY: all deps configure build run test test-sanitize test-clang bench figures screenshots fuzz fuzz-run \
        web web-run web-test web-figures clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -eq 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing Debian packages. Install them with:"; \
	    echo "  sudo apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi

configure: deps
	cmake --preset $(PRESET) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/vorlisk2 $(ARGS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

test-sanitize:
	$(MAKE) test PRESET=sanitize

test-clang:
	$(MAKE) test PRESET=clang

# Each fuzz target for FUZZ_SECONDS from the committed corpus (fuzz/README.md).
fuzz:
	$(MAKE) fuzz-run PRESET=fuzz

fuzz-run: configure
	cmake --build $(BUILD_DIR) --target program_fuzzer key_decoder_fuzzer -j $(JOBS)
	bash fuzz/run.sh $(BUILD_DIR) $(FUZZ_SECONDS)

# One table of every figure beside its target; the tune's CPU is measured
# through a null-sink PulseAudio server.
bench: PACKAGES += pulseaudio pulseaudio-utils
bench: build
	bash bench/table.sh $(BUILD_DIR)

figures: build
	bash bench/host_figures.sh $(BUILD_DIR)
	$(MAKE) web-figures

# The README's screenshots, remade by the program itself.
screenshots: build
	bash docs/screenshots.sh $(BUILD_DIR)

# build/web/: static files any web server serves as they are.
web: PACKAGES += $(WEB_PACKAGES)
web: export NODE_PATH := /usr/share/nodejs
web: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(WEB_TOOLS)
	bash host/web/debian_sources.sh build/debian-src
	cmake --preset web -DVORLISK_NATIVE_TOOLS=$(abspath $(BUILD_DIR))/tools $(CMAKE_ARGS)
	cmake --build build/wasm -j $(JOBS) --target vorlisk2-web
	@echo "The page is in build/web/; make web-run serves it."

web-run: web
	@echo "Open http://127.0.0.1:$(WEB_PORT)/ in a browser (Ctrl-C here stops the server)."
	/usr/bin/python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build/web

# The page's figures, in headless Chromium.
web-figures: PACKAGES += $(WEB_PACKAGES) $(WEB_TEST_PACKAGES)
web-figures: web
	bash bench/web_figures.sh build/web

# The unit tests as WebAssembly under node, then the page in headless
# Chromium against the headless host.
web-test: PACKAGES += $(WEB_PACKAGES) $(WEB_TEST_PACKAGES)
web-test: export NODE_PATH := /usr/share/nodejs
web-test: web
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vorlisk2-headless
	cmake --build build/wasm -j $(JOBS)
	ctest --preset web -j $(JOBS)
	/usr/bin/python3 tests/web/page_test.py build/web $(BUILD_DIR)

clean:
	rm -rf build
