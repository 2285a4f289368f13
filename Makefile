# Set-up, build, run and test in one place. Every target first makes sure the
# Debian packages the build needs are installed.

PACKAGES := cmake g++ make pkg-config git libsdl2-dev libadplug-dev libpng-dev \
            zlib1g-dev libxxhash-dev libgtest-dev libgmock-dev libbenchmark-dev \
            xvfb xauth x11-apps imagemagick tmux libncurses-dev ncurses-term xterm xfonts-base xdotool \
            groff-base libvterm-dev strace libx11-dev libxcb1-dev appstream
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

# make install: where to (PREFIX), and a staging folder before it (DESTDIR).
PREFIX ?= /usr/local
DESTDIR ?=
# make deb: the package's version is the first line of debian/changelog.
DEB_VERSION = $(shell sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' debian/changelog)
DEB_ARCH = $(shell dpkg --print-architecture)
DEB_DIR := build/deb

.PHONY: all help deps configure build run test test-sanitize test-clang bench figures screenshots fuzz fuzz-run \
        install uninstall deb web web-dist web-run web-test web-checked web-figures clean

# The web page: emscripten for the program, node for its unit tests, the
# asset tools from the native build, AdPlug's and libbinio's Debian sources;
# the browser test drives Debian's Chromium.
WEB_PACKAGES := emscripten nodejs python3 dpkg-dev libbinio-dev
WEB_TEST_PACKAGES := chromium chromium-driver python3-selenium firefox-esr
WEB_PORT ?= 8000
WEB_TOOLS := imgc fontc radc embed render

all: build

help:
	@echo "make [TARGET] [PRESET=default|debug|sanitize|tsan|clang|fuzz] [JOBS=n] [CMAKE_ARGS=...]"
	@echo "  build, all    (the default) install missing Debian packages, configure and build into build/PRESET"
	@echo "  run           build, then run the program (ARGS=\"--terminal --no-sound\" passes options)"
	@echo "  test          build, then run every test with ctest"
	@echo "  test-sanitize the tests under AddressSanitizer and UndefinedBehaviorSanitizer (PRESET=sanitize)"
	@echo "  test-clang    the tests built with clang (PRESET=clang)"
	@echo "  fuzz          each libFuzzer target for FUZZ_SECONDS (60) from its corpus (PRESET=fuzz)"
	@echo "  fuzz-run      what fuzz runs, in the PRESET given"
	@echo "  bench         the benchmarks and the table of figures (bench/README.md)"
	@echo "  figures       the window's and the terminal's figures beside their peers, then web-figures"
	@echo "  screenshots   remake the README's screenshots in docs/screenshots/"
	@echo "  install       build, then cmake --install into DESTDIR/PREFIX (PREFIX=/usr/local)"
	@echo "  uninstall     remove the files install put into DESTDIR/PREFIX (the same PREFIX)"
	@echo "  deb           the Debian package $(DEB_DIR)/vorlisk2_$(DEB_VERSION)_$(DEB_ARCH).deb, checked by lintian"
	@echo "  web           the web page into build/web/ (emscripten; AdPlug from Debian's sources)"
	@echo "  web-dist      the web page as one archive to publish, $(WEB_DIST)"
	@echo "  web-run       build the web page, then serve it on 127.0.0.1:WEB_PORT (8000)"
	@echo "  web-test      the unit tests as WebAssembly under node, then the page in headless Chromium"
	@echo "  web-checked   the page linked with the runtime's assertions and its no-unwind list followed, in Chromium"
	@echo "  web-figures   the page's figures, measured in headless Chromium"
	@echo "  deps          only install the missing Debian packages"
	@echo "  configure     install missing packages and configure build/PRESET"
	@echo "  clean         remove build/ (every preset's build, and the package)"
	@echo "  help          this list"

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

# Each figure of the real hosts beside its peer from the same run, as a
# ratio; the peers are installed for this alone.
figures: PACKAGES += pulseaudio pulseaudio-utils adplay dosbox
figures: build
	bash bench/figures.sh $(BUILD_DIR)
	$(MAKE) web-figures

# The README's screenshots, remade by the program itself.
screenshots: build
	bash docs/screenshots.sh $(BUILD_DIR)

# DESTDIR stages an install for packaging; nothing lands outside it.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# Takes away what install put there, given the same PREFIX (and DESTDIR).
uninstall: build
	DESTDIR="$(DESTDIR)" bash docs/uninstall.sh cmake $(BUILD_DIR) "$(PREFIX)"

# Built from a copy of the tree in $(DEB_DIR), so the tree stays as it was;
# dpkg-buildpackage leaves the package beside the copy.
deb: PACKAGES := build-essential debhelper dpkg-dev lintian
deb: deps
	@if ! dpkg-checkbuilddeps >/dev/null 2>&1 && [ "$$(id -u)" -eq 0 ]; then \
	  echo "Installing the package's build dependencies"; apt-get build-dep -y -qq ./; \
	fi
	rm -rf $(DEB_DIR) && mkdir -p $(DEB_DIR)/src
	if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then \
	  git ls-files -z --cached --others --exclude-standard | tar --null -T - --ignore-failed-read -cf - | tar -xf - -C $(DEB_DIR)/src; \
	else \
	  tar --exclude=./build -cf - . | tar -xf - -C $(DEB_DIR)/src; \
	fi
	cd $(DEB_DIR)/src && dpkg-buildpackage -b -us -uc -j$(JOBS)
	lintian --fail-on error,warning \
	  $(DEB_DIR)/vorlisk2_$(DEB_VERSION)_$(DEB_ARCH).changes
	@echo "$(DEB_DIR)/vorlisk2_$(DEB_VERSION)_$(DEB_ARCH).deb"

# build/web/: static files any web server serves as they are.
web: PACKAGES += $(WEB_PACKAGES)
web: export NODE_PATH := /usr/share/nodejs
web: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(WEB_TOOLS)
	bash host/web/debian_sources.sh build/debian-src
	cmake --preset web -DVORLISK_NATIVE_TOOLS=$(abspath $(BUILD_DIR))/tools $(CMAKE_ARGS)
	cmake --build build/wasm -j $(JOBS) --target vorlisk2-web-site
	@echo "The page is in build/web/; make web-run serves it."

# One archive of the page to publish, with its licences and the source it
# was built from (what the LGPL asks of a program carrying AdPlug).
WEB_DIST := build/vorlisk2-web-$(DEB_VERSION).tar.gz
web-dist: web
	rm -rf build/web-dist && mkdir -p build/web-dist/vorlisk2
	cp -R build/web/. build/web-dist/vorlisk2/
	if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then \
	  git ls-files -z --cached --others --exclude-standard | \
	    tar --null -T - --ignore-failed-read --transform 's,^,vorlisk2-source/,' -czf build/web-dist/vorlisk2/vorlisk2-source.tar.gz; \
	else \
	  tar --exclude=./build --transform 's,^\.,vorlisk2-source,' -czf build/web-dist/vorlisk2/vorlisk2-source.tar.gz .; \
	fi
	tar -C build/web-dist -czf $(WEB_DIST) vorlisk2
	@echo "$(WEB_DIST): unpack it into any folder of a static web site."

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
web-test: web-dist
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vorlisk2-headless
	cmake --build build/wasm -j $(JOBS)
	ctest --preset web -j $(JOBS)
	node tests/web/sound_test.js host/web/page
	/usr/bin/python3 tests/web/no_unwind_link_test.py
	/usr/bin/python3 tests/web/page_test.py build/web $(BUILD_DIR) --dist $(WEB_DIST)
	@# The second engine: Firefox ESR over WebDriver BiDi, by puppeteer-core
	@# from npm into build/ (it brings no browser, and is told not to fetch one).
	test -f build/node/node_modules/puppeteer-core/package.json || \
	  PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund --prefix build/node puppeteer-core@24
	node tests/web/firefox_test.js build/web build/node/node_modules

# The page as web-test runs it, linked with -sASSERTIONS=2 and with every
# function left out of the unwinding followed to what it calls: a wait there
# fails the link or stops the page.
web-checked: PACKAGES += $(WEB_PACKAGES) $(WEB_TEST_PACKAGES)
web-checked: export NODE_PATH := /usr/share/nodejs
web-checked: web
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vorlisk2-headless
	cmake --preset web-checked -DVORLISK_NATIVE_TOOLS=$(abspath $(BUILD_DIR))/tools $(CMAKE_ARGS)
	cmake --build build/wasm-checked -j $(JOBS) --target vorlisk2-web-site
	/usr/bin/python3 tests/web/page_test.py build/web-checked $(BUILD_DIR)

clean:
	rm -rf build
