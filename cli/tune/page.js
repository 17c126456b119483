// The tuning page: asks the zelquin process for frames rendered with the settings on the
// page, the per-frame counts of its background pass and the command line.
'use strict';

const $ = (id) => document.getElementById(id);
const pageUrl = new URL(window.location.href);
const token = pageUrl.searchParams.get('token') || '';
const settingNames = ['threshold', 'search-radius', 'padding-radius', 'blend-radius', 'gap', 'max-marked',
                      'match-exposure', 'whole', 'align'];
// --max-marked is off while its text is empty; --match-exposure, --whole and --align are '0' or '1'.
const kMaxMarkedDefault = '30';

const state = {
  clip: null,
  frame: 0,
  view: 'repaired',
  zoom: 'fit',
  side: false,
  fast: false,
  mask: false,
  settings: {},      // name -> text, as typed (the server reads them as the command line does)
  counts: [],
  countsComplete: false,
  blinking: false,
  pendingDetected: 0,  // a "next frame with detections" waiting for the counts
};

const requests = {};  // slot -> AbortController of the request still running
const imageUrls = {}; // img id -> object URL shown

function api(path, params, options) {
  const url = new URL(path, window.location.origin);
  for (const [key, value] of Object.entries(params || {})) url.searchParams.set(key, value);
  return fetch(url, Object.assign({ headers: { 'X-Zelquin-Token': token }, cache: 'no-store' }, options || {}));
}

function settingsParams() {
  const params = {};
  for (const name of settingNames) params[name] = state.settings[name];
  return params;
}

function status(text) { $('status').textContent = text || ''; }

// Keeps the page's state in its address, so that a reload or a bookmark keeps it.
function saveToUrl() {
  const url = new URL(window.location.href);
  for (const name of settingNames) url.searchParams.set(name, state.settings[name]);
  url.searchParams.set('frame', state.frame);
  url.searchParams.set('view', state.view);
  url.searchParams.set('zoom', state.zoom);
  for (const flag of ['side', 'fast', 'mask']) {
    if (state[flag]) url.searchParams.set(flag, '1'); else url.searchParams.delete(flag);
  }
  history.replaceState(null, '', url);
}

function lastFrame() { return Math.max(state.clip.frames - 1, 0); }

// Loads an image into <img id=target>; a newer load of the same slot aborts this one.
async function loadImage(slot, target, params) {
  if (requests[slot]) requests[slot].abort();
  const controller = new AbortController();
  requests[slot] = controller;
  let response;
  const started = performance.now();
  try {
    response = await api('/api/frame', Object.assign({ slot }, params), { signal: controller.signal });
  } catch (error) {
    if (error.name !== 'AbortError') status('the zelquin process does not answer');
    return null;
  }
  if (response.status === 409) return null;  // superseded by a newer request
  if (!response.ok) {
    let message = response.statusText;
    try { message = (await response.json()).error; } catch (e) { /* not JSON */ }
    status(message);
    return null;
  }
  const blob = await response.blob();
  if (controller.signal.aborted) return null;
  delete requests[slot];
  const img = $(target);
  if (imageUrls[target]) URL.revokeObjectURL(imageUrls[target]);
  imageUrls[target] = URL.createObjectURL(blob);
  img.src = imageUrls[target];
  img.dataset.frame = response.headers.get('X-Zelquin-Frame');
  img.dataset.view = params.view;
  return { response, blob, seconds: (performance.now() - started) / 1000 };
}

// The panel of <img id=target> in device pixels while the frame is fitted to it and larger
// than it; null at 1:1 and the larger zooms, and where the whole frame fits.
function fittedBox(target) {
  if (state.zoom !== 'fit') return null;
  const scroller = $(target).closest('.scroller');
  const ratio = window.devicePixelRatio || 1;
  const width = Math.ceil(scroller.clientWidth * ratio);
  const height = Math.ceil(scroller.clientHeight * ratio);
  if (!width || !height || (state.clip.width <= width && state.clip.height <= height)) return null;
  return { width, height };
}

// A frame fitted to a smaller panel comes at the panel's size as JPEG; at full size it is
// PNG, exact pixels, unless "fast preview" asks for JPEG.
function frameParams(n, view, target) {
  const box = fittedBox(target);
  const params = Object.assign({ n, view, format: box || state.fast ? 'jpeg' : 'png' }, box || {});
  return Object.assign(params, settingsParams());
}

function clampFrame(n) { return Math.min(Math.max(n, 0), lastFrame()); }

async function renderMain() {
  const since = performance.now();  // the change that asks for this picture (a slider moved)
  const view = state.blinking ? 'input' : state.view;
  const loaded = await loadImage('main', 'frame-image', frameParams(state.frame, view, 'frame-image'));
  if (!loaded) return;
  status('');
  const headers = loaded.response.headers;
  if (view !== 'input') {
    $('detected-count').textContent = headers.get('X-Zelquin-Detected');
    $('repaired-count').textContent = headers.get('X-Zelquin-Repaired');
    $('render-time').textContent = headers.get('X-Zelquin-Render-Ms') + ' ms + ' +
      headers.get('X-Zelquin-Encode-Ms') + ' ms encoding, ' + Math.round(loaded.seconds * 1000) + ' ms in all';
  }
  const img = $('frame-image');
  await img.decode().catch(() => {});
  $('image-size').textContent = (loaded.blob.size / 1024).toFixed(0) + ' KiB ' +
    (loaded.blob.type === 'image/jpeg' ? 'JPEG' : 'PNG') + ', ' + img.naturalWidth + '×' + img.naturalHeight;
  // From the change to the picture decoded: what moving a slider costs, as the page sees it.
  const shownMs = Math.round(performance.now() - since);
  img.dataset.shownMs = shownMs;
  if (view !== 'input') $('render-time').textContent += ', ' + shownMs + ' ms to the picture';
}

function renderSides() {
  $('panel-prev').hidden = !state.side;
  $('panel-next').hidden = !state.side;
  if (!state.side) return;
  const gap = parseInt(state.settings.gap, 10) || 1;
  const before = clampFrame(state.frame - gap);
  const after = clampFrame(state.frame + gap);
  $('caption-prev').textContent = 'frame ' + before + ' (n − ' + gap + ')';
  $('caption-next').textContent = 'frame ' + after + ' (n + ' + gap + ')';
  loadImage('prev', 'prev-image', frameParams(before, 'input', 'prev-image'));
  loadImage('next', 'next-image', frameParams(after, 'input', 'next-image'));
}

function showFrameInfo() {
  $('frame-number').textContent = state.frame;
  $('frame-total').textContent = state.clip.frames + (state.clip.framesExact ? '' : ' (about)');
  $('frame-time').textContent = state.clip.fps > 0 ? (state.frame / state.clip.fps).toFixed(2) : '?';
  $('frame-slider').max = lastFrame();
  $('frame-slider').value = state.frame;
  $('caption-main').textContent = 'frame ' + state.frame + ' (n), ' + state.view;
}

function goTo(n) {
  state.pendingDetected = 0;
  state.frame = clampFrame(n);
  showFrameInfo();
  saveToUrl();
  renderMain();
  renderSides();
  drawGraph();
}

// The next frame after (direction 1) or before (-1) the current one with detected pixels.
// Forward past the frames counted so far, it waits for the background pass to get there.
function goToDetected(direction) {
  state.pendingDetected = 0;
  for (let n = state.frame + direction; n >= 0 && n < state.counts.length; n += direction) {
    if (state.counts[n] > 0) return goTo(n);
  }
  if (direction > 0 && !state.countsComplete) {
    state.pendingDetected = direction;
    status('looking for the next frame with detections…');
    return;
  }
  status('no frame with detections that way');
}

function drawGraph() {
  const canvas = $('graph');
  const width = canvas.clientWidth;
  if (canvas.width !== width) canvas.width = width;
  const height = canvas.height;
  const g = canvas.getContext('2d');
  g.fillStyle = '#111';
  g.fillRect(0, 0, width, height);
  const frames = Math.max(state.clip ? state.clip.frames : 1, 1);
  const counts = state.counts;
  let peak = 1;
  for (const c of counts) peak = Math.max(peak, c);
  // One column a pixel: the largest count of the frames it covers, so peaks stay.
  g.fillStyle = '#d55';
  for (let x = 0; x < width; ++x) {
    const first = Math.floor(x * frames / width);
    const last = Math.max(first, Math.floor((x + 1) * frames / width) - 1);
    let value = -1;
    for (let n = first; n <= last && n < counts.length; ++n) value = Math.max(value, counts[n]);
    if (value <= 0) continue;
    const h = Math.max(1, Math.round(Math.sqrt(value / peak) * (height - 4)));
    g.fillRect(x, height - h, 1, h);
  }
  const cx = Math.floor((state.frame + 0.5) * width / frames);
  g.fillStyle = '#4c8';
  g.fillRect(cx, 0, 1, height);
  $('graph-status').textContent = 'detected pixels per frame (square-root scale, peak ' + peak + '): ' +
    counts.length + ' of ' + frames + ' frames counted' + (state.countsComplete ? '' : '…');
}

let countsTimer = null;
async function pollCounts() {
  clearTimeout(countsTimer);
  const asked = JSON.stringify(settingsParams());
  try {
    const response = await api('/api/counts', settingsParams());
    if (response.ok && asked === JSON.stringify(settingsParams())) {
      const body = await response.json();
      state.counts = body.counts;
      state.countsComplete = body.complete;
      if (body.frames !== state.clip.frames || body.framesExact !== state.clip.framesExact) {
        state.clip.frames = body.frames;
        state.clip.framesExact = body.framesExact;
        showFrameInfo();
      }
      drawGraph();
      if (state.pendingDetected) goToDetected(state.pendingDetected);
      $('graph').dataset.counted = body.done;
      $('graph').dataset.complete = body.complete ? '1' : '0';
    }
  } catch (error) { /* the next poll tries again */ }
  if (!state.countsComplete) countsTimer = setTimeout(pollCounts, 400);
}

async function updateCommand() {
  const response = await api('/api/command', settingsParams());
  const body = await response.json();
  if (!response.ok) { status(body.error); return false; }
  $('command').value = body.command;
  for (const name of settingNames) {
    const value = body.settings[name];
    const exact = $(name + '-exact');
    if (!exact) continue;
    if (value === null) exact.textContent = 'off';
    else if (typeof value !== 'object') exact.textContent = 'value: ' + value;
    else if (name === 'max-marked') exact.textContent = 'value: exactly ' + value.exact;
    else exact.textContent = 'plug-in: ' + value.dialog + ' (exactly ' + value.exact + ')';
  }
  return true;
}

async function settingsChanged() {
  saveToUrl();
  // The frame is asked for at once (it checks the settings itself); the command and the
  // counts follow once the settings are known to be good.
  renderMain();
  if (!(await updateCommand())) return;
  state.counts = [];
  state.countsComplete = false;
  drawGraph();
  pollCounts();
}

function setupSetting(element) {
  const name = element.dataset.name;
  const range = $(name + '-range');
  const number = $(name + '-number');
  const on = $(name + '-on');  // an option that can be off
  range.min = element.dataset.min;
  range.max = element.dataset.max;
  range.step = element.dataset.step;
  const shown = state.settings[name] === '' ? kMaxMarkedDefault : state.settings[name];
  range.value = shown;
  number.value = shown;
  const enabled = () => !on || on.checked;
  if (on) {
    on.checked = state.settings[name] !== '';
    range.disabled = number.disabled = !on.checked;
    on.addEventListener('change', () => {
      range.disabled = number.disabled = !on.checked;
      state.settings[name] = on.checked ? number.value || kMaxMarkedDefault : '';
      settingsChanged();
    });
  }
  range.addEventListener('input', () => {
    number.value = range.value;
    if (!enabled()) return;
    state.settings[name] = range.value;
    settingsChanged();
  });
  number.addEventListener('change', () => {
    if (number.value === '' || !enabled()) return;
    state.settings[name] = number.value;
    range.value = number.value;
    settingsChanged();
  });
}

function applyZoom() {
  for (const button of document.querySelectorAll('#zoom button'))
    button.classList.toggle('active', button.dataset.zoom === state.zoom);
  for (const scroller of document.querySelectorAll('.scroller')) {
    scroller.classList.toggle('fit', state.zoom === 'fit');
    for (const img of scroller.querySelectorAll('img')) {
      if (state.zoom === 'fit') {
        img.style.width = '';
        img.style.height = '';
      } else {
        img.style.width = state.clip.width * Number(state.zoom) / window.devicePixelRatio + 'px';
        img.style.height = state.clip.height * Number(state.zoom) / window.devicePixelRatio + 'px';
      }
    }
  }
  saveToUrl();
}

// Dragging any panel pans them all together.
function setupPan() {
  const scrollers = Array.from(document.querySelectorAll('.scroller'));
  let drag = null;
  for (const scroller of scrollers) {
    scroller.addEventListener('mousedown', (event) => {
      drag = { x: event.clientX, y: event.clientY, left: scroller.scrollLeft, top: scroller.scrollTop };
      scroller.classList.add('dragging');
      event.preventDefault();
    });
    scroller.addEventListener('scroll', () => {
      for (const other of scrollers) {
        if (other === scroller) continue;
        if (other.scrollLeft !== scroller.scrollLeft) other.scrollLeft = scroller.scrollLeft;
        if (other.scrollTop !== scroller.scrollTop) other.scrollTop = scroller.scrollTop;
      }
    });
  }
  window.addEventListener('mousemove', (event) => {
    if (!drag) return;
    const main = $('main-scroller');
    main.scrollLeft = drag.left - (event.clientX - drag.x);
    main.scrollTop = drag.top - (event.clientY - drag.y);
  });
  window.addEventListener('mouseup', () => {
    drag = null;
    for (const scroller of scrollers) scroller.classList.remove('dragging');
  });
}

function setBlink(on) {
  if (state.blinking === on) return;
  state.blinking = on;
  $('caption-main').textContent = on ? 'frame ' + state.frame + ', before the repair' : 'frame ' + state.frame + ' (n), ' + state.view;
  renderMain();
}

function setupControls() {
  for (const element of document.querySelectorAll('.setting')) setupSetting(element);
  for (const name of ['match-exposure', 'whole', 'align']) {
    $(name).checked = state.settings[name] === '1';
    $(name).addEventListener('change', () => {
      state.settings[name] = $(name).checked ? '1' : '0';
      settingsChanged();
    });
  }
  $('frame-slider').addEventListener('input', () => goTo(Number($('frame-slider').value)));
  $('prev').addEventListener('click', () => goTo(state.frame - 1));
  $('next').addEventListener('click', () => goTo(state.frame + 1));
  $('prev-detected').addEventListener('click', () => goToDetected(-1));
  $('next-detected').addEventListener('click', () => goToDetected(1));
  for (const radio of document.querySelectorAll('input[name=view]')) {
    radio.checked = radio.value === state.view;
    radio.addEventListener('change', () => {
      state.view = radio.value;
      showFrameInfo();
      saveToUrl();
      renderMain();
    });
  }
  $('side').checked = state.side;
  $('side').addEventListener('change', () => { state.side = $('side').checked; saveToUrl(); renderSides(); applyZoom(); renderMain(); });
  $('fast').checked = state.fast;
  $('fast').addEventListener('change', () => { state.fast = $('fast').checked; saveToUrl(); renderMain(); renderSides(); });
  $('mask-overlay').checked = state.mask;
  $('mask-overlay').addEventListener('change', () => { state.mask = $('mask-overlay').checked; showMask(); saveToUrl(); });
  for (const button of document.querySelectorAll('#zoom button'))
    button.addEventListener('click', () => { state.zoom = button.dataset.zoom; applyZoom(); renderMain(); renderSides(); });
  $('graph').addEventListener('click', (event) => {
    const rect = $('graph').getBoundingClientRect();
    goTo(Math.floor((event.clientX - rect.left) / rect.width * state.clip.frames));
  });
  let resizeTimer = null;
  window.addEventListener('resize', () => {
    drawGraph();
    // A fitted frame is sent at its panel's size: a new size asks for it again.
    clearTimeout(resizeTimer);
    if (state.zoom === 'fit') resizeTimer = setTimeout(() => { renderMain(); renderSides(); }, 200);
  });
  window.addEventListener('keydown', (event) => {
    if (event.target.tagName === 'INPUT' && event.target.type === 'number') return;
    if (event.key === 'b' || event.key === 'B') { setBlink(true); return; }
    if (event.key === 'ArrowRight') { event.shiftKey ? goToDetected(1) : goTo(state.frame + 1); event.preventDefault(); }
    if (event.key === 'ArrowLeft') { event.shiftKey ? goToDetected(-1) : goTo(state.frame - 1); event.preventDefault(); }
  });
  window.addEventListener('keyup', (event) => { if (event.key === 'b' || event.key === 'B') setBlink(false); });
  $('blink').addEventListener('mousedown', () => setBlink(true));
  $('blink').addEventListener('mouseup', () => setBlink(false));
  $('blink').addEventListener('mouseleave', () => setBlink(false));
  $('copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText($('command').value);
    } catch (error) {
      $('command').select();
      document.execCommand('copy');
    }
    $('copy-status').textContent = 'copied';
    setTimeout(() => { $('copy-status').textContent = ''; }, 1500);
  });
  $('done').addEventListener('click', async () => {
    const response = await api('/api/done', settingsParams(), { method: 'POST' });
    if (response.ok) {
      status('Done: zelquin printed this command and ended.');
      document.body.classList.add('ended');
    }
  });
}

async function showMask() {
  const img = $('mask-image');
  img.hidden = !state.mask;
  if (!state.mask || imageUrls['mask-image']) return;
  const response = await api('/api/mask');
  if (!response.ok) return;
  imageUrls['mask-image'] = URL.createObjectURL(await response.blob());
  img.src = imageUrls['mask-image'];
}

async function start() {
  const response = await api('/api/clip');
  if (!response.ok) { status('cannot read the clip: ' + response.status); return; }
  state.clip = await response.json();
  $('clip-name').textContent = state.clip.input + ' (' + state.clip.width + '×' + state.clip.height + ')';
  const saved = pageUrl.searchParams;
  for (const name of settingNames) {
    const initial = state.clip.initial[name];
    let text = String(initial);
    if (initial === null) text = '';
    else if (typeof initial === 'boolean') text = initial ? '1' : '0';
    else if (typeof initial === 'object') text = initial.exact;
    state.settings[name] = saved.has(name) ? saved.get(name) : text;
  }
  state.frame = saved.has('frame') ? Number(saved.get('frame')) || 0 : Math.floor(state.clip.frames / 2);
  if (['repaired', 'detected', 'alpha', 'outline'].includes(saved.get('view'))) state.view = saved.get('view');
  if (['fit', '1', '2', '4'].includes(saved.get('zoom'))) state.zoom = saved.get('zoom');
  state.side = saved.get('side') === '1';
  state.fast = saved.get('fast') === '1';
  state.mask = saved.get('mask') === '1' && state.clip.mask !== null;
  if (state.clip.mask !== null) {
    $('mask-option').hidden = false;
    $('mask-mode').textContent = '--' + state.clip.mask;
  }
  setupControls();
  setupPan();
  applyZoom();
  showMask();
  showFrameInfo();
  await updateCommand();
  goTo(state.frame);
  pollCounts();
}

start();
