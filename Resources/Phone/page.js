"use strict";
const $ = (id) => document.getElementById(id);
let cwd = "";
let socket = null;

for (const id of ["pinTitle", "pinHint", "pinButton", "tabMessages", "tabFiles", "toMac", "send"]) $(id).textContent = T[id] || "";
$("text").placeholder = T.placeholder || "";
$("uploadLabel").textContent = T.upload || "";
$("logout").textContent = T.logout || "";
$("offline").textContent = T.offline || "";

// The one request function: success flag, status and the JSON body ({} when the body is none).
async function request(method, path, body, type) {
  const options = { method, credentials: "same-origin" };
  if (body !== undefined) {
    options.body = body;
    options.headers = { "Content-Type": type };
  }
  const answer = await fetch(path, options);
  let data = {};
  try { data = await answer.json(); } catch (e) { data = {}; }
  if (data === null || typeof data !== "object") data = {};
  return { ok: answer.ok, status: answer.status, data };
}

function show(element, shown) { element.hidden = !shown; }

async function boot() {
  let me;
  try { me = await request("GET", "/api/me"); } catch (e) { return; }
  if (me.data.paired === true) {
    show($("pin"), false);
    show($("app"), true);
    show($("logout"), true);
    connect();
    load("");
  } else {
    show($("pin"), true);
    show($("app"), false);
    $("pinInput").focus();
  }
}

$("pinForm").addEventListener("submit", async (event) => {
  event.preventDefault();
  const pin = $("pinInput").value;
  let answer;
  try { answer = await request("POST", "/api/pair", "pin=" + encodeURIComponent(pin), "application/x-www-form-urlencoded"); } catch (e) { return; }
  if (answer.ok) return boot();
  $("pinInput").value = "";
  const data = answer.data;
  let text;
  if (data.error === "locked") text = (T.pinLocked || "").replace("%d", String(data.seconds));
  else if (data.error === "full") text = T.pinFull || "";
  else text = (T.pinWrong || "").replace("%d", String(typeof data.remaining === "number" ? data.remaining : 0));
  $("pinError").textContent = text;
});

$("logout").addEventListener("click", async () => {
  try { await request("POST", "/api/logout"); } catch (e) { /* the reload shows where things stand */ }
  if (socket) socket.close();
  location.reload();
});

for (const tab of document.querySelectorAll(".tabs button")) {
  tab.addEventListener("click", () => {
    for (const other of document.querySelectorAll(".tabs button")) other.classList.toggle("on", other === tab);
    show($("messages"), tab.dataset.tab === "messages");
    show($("files"), tab.dataset.tab === "files");
  });
}

// Pages served over plain http are no secure context: there the clipboard
// interface is absent and only a selected text field can be copied.
async function copyText(text) {
  if (navigator.clipboard && navigator.clipboard.writeText) {
    try { await navigator.clipboard.writeText(text); return true; } catch (e) { /* try the old way */ }
  }
  const field = document.createElement("textarea");
  field.value = text;
  field.setAttribute("readonly", "");
  field.style.position = "fixed";
  field.style.left = "-9999px";
  field.style.top = "0";
  document.body.appendChild(field);
  field.select();
  let copied = false;
  try { copied = document.execCommand("copy"); } catch (e) { copied = false; }
  field.remove();
  return copied;
}

function bubble(m) {
  const item = document.createElement("li");
  const box = document.createElement("div");
  box.className = "bubble";
  const caption = document.createElement("div");
  caption.className = "caption";
  const from = typeof m.from === "string" ? m.from : "";
  const text = typeof m.text === "string" ? m.text : "";
  box.textContent = text;
  if (from !== "mac") {
    item.classList.add("mine");
    box.classList.add("mine");
    caption.textContent = from || T.you || "";
  } else {
    caption.textContent = m.type === "clipboard" ? T.clipboardFromMac || "" : T.fromMac || "";
    box.appendChild(document.createElement("br"));
    const button = document.createElement("button");
    button.type = "button";
    button.className = "ghost copy";
    button.textContent = T.copy || "";
    button.addEventListener("click", async () => {
      if (await copyText(text)) button.textContent = T.copied || "";
    });
    box.appendChild(button);
  }
  item.appendChild(box);
  item.appendChild(caption);
  $("feed").appendChild(item);
  item.scrollIntoView({ block: "end" });
}

function connect() {
  const channel = new WebSocket("ws://" + location.host + "/ws");
  socket = channel;
  channel.addEventListener("open", () => show($("offline"), false));
  channel.addEventListener("message", (event) => {
    let m;
    try { m = JSON.parse(event.data); } catch (e) { return; }
    if (!m || typeof m !== "object") return;
    if (m.type === "history") {
      $("feed").replaceChildren();
      for (const record of Array.isArray(m.items) ? m.items : []) bubble(record);
    } else if (m.type === "files") {
      load(cwd);
    } else {
      bubble(m);
    }
  });
  channel.addEventListener("close", () => {
    if (socket === channel) socket = null;
    show($("offline"), true);
    recheck();
  });
}

function recheck() {
  setTimeout(async () => {
    let me;
    try { me = await request("GET", "/api/me"); } catch (e) { return recheck(); }
    if (me.data.paired === true) connect();
    else location.reload();
  }, 3000);
}

async function post(path) {
  const text = $("text").value.trim();
  if (!text) return;
  let answer;
  try { answer = await request("POST", path, text, "text/plain;charset=utf-8"); } catch (e) { return; }
  if (answer.ok) $("text").value = "";
}
$("compose").addEventListener("submit", (event) => { event.preventDefault(); post("/api/text"); });
$("toMac").addEventListener("click", () => post("/api/clipboard"));

const pictures = [".png", ".jpg", ".jpeg", ".gif", ".webp", ".heic", ".avif"];
function endsWithAny(name, endings) {
  const lower = name.toLowerCase();
  return endings.some((ending) => lower.endsWith(ending));
}
function iconText(item) {
  if (item.dir) return "📁";
  if (endsWithAny(item.name, [".png", ".jpg", ".jpeg", ".gif", ".heic", ".webp", ".avif", ".tif", ".tiff", ".bmp"])) return "🖼️";
  if (endsWithAny(item.name, [".pdf"])) return "📄";
  if (endsWithAny(item.name, [".mp4", ".mov", ".m4v", ".webm"])) return "🎬";
  if (endsWithAny(item.name, [".mp3", ".m4a", ".wav", ".aac", ".flac"])) return "🎵";
  return "📎";
}
function sizeText(bytes) {
  if (bytes < 1024) return bytes + " B";
  if (bytes < 1048576) return (bytes / 1024).toFixed(0) + " KB";
  if (bytes < 1073741824) return (bytes / 1048576).toFixed(1) + " MB";
  return (bytes / 1073741824).toFixed(2) + " GB";
}
function link(text, href) {
  const a = document.createElement("a");
  a.className = "action";
  a.textContent = text;
  a.href = href;
  return a;
}

async function load(path) {
  let answer;
  try { answer = await request("GET", "/api/files?path=" + encodeURIComponent(path)); } catch (e) { return; }
  if (!answer.ok) return;
  const data = answer.data;
  cwd = typeof data.path === "string" ? data.path : "";
  const list = $("list");
  list.replaceChildren();
  const crumbs = $("crumbs");
  crumbs.replaceChildren();
  const crumb = (text, target) => {
    const a = document.createElement("a");
    a.href = "#";
    a.textContent = text;
    a.addEventListener("click", (event) => { event.preventDefault(); load(target); });
    crumbs.appendChild(a);
  };
  crumb(T.root || "", "");
  const parts = cwd ? cwd.split("/") : [];
  parts.forEach((part, i) => {
    crumbs.appendChild(document.createTextNode(" / "));
    crumb(part, parts.slice(0, i + 1).join("/"));
  });
  const items = Array.isArray(data.items) ? data.items : [];
  if (items.length === 0) {
    const row = document.createElement("li");
    row.className = "muted";
    row.textContent = T.empty || "";
    list.appendChild(row);
  }
  for (const item of items) {
    const full = cwd ? cwd + "/" + item.name : item.name;
    const row = document.createElement("li");
    const icon = document.createElement("div");
    icon.className = "icon";
    if (item.preview && endsWithAny(item.name, pictures)) {
      const img = document.createElement("img");
      img.loading = "lazy";
      img.alt = "";
      img.src = "/api/preview?path=" + encodeURIComponent(full);
      icon.appendChild(img);
    } else {
      icon.textContent = iconText(item);
    }
    const info = document.createElement("div");
    info.className = "info";
    const name = document.createElement("div");
    name.className = "name";
    name.textContent = item.name;
    const sub = document.createElement("div");
    sub.className = "sub";
    sub.textContent = item.dir ? "" : item.risky ? T.blocked || "" : sizeText(Number(item.size) || 0);
    info.appendChild(name);
    info.appendChild(sub);
    row.appendChild(icon);
    row.appendChild(info);
    if (item.dir) {
      row.addEventListener("click", (event) => { if (!event.target.closest("a")) load(full); });
      row.appendChild(link(T.zip || "", "/api/download?path=" + encodeURIComponent(full)));
    } else if (!item.risky) {
      row.appendChild(link(T.download || "", "/api/download?path=" + encodeURIComponent(full)));
      if (item.preview) {
        const open = () => window.open("/api/preview?path=" + encodeURIComponent(full), "_blank");
        icon.addEventListener("click", open);
        name.addEventListener("click", open);
      }
    }
    list.appendChild(row);
  }
  const usage = data.usage || {};
  $("usage").textContent = (T.usage || "").replace("%d", String(Number(usage.files) || 0)).replace("%@", sizeText(Number(usage.bytes) || 0));
}

function sendFile(file) {
  return new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open("POST", "/api/upload?path=" + encodeURIComponent(cwd) + "&name=" + encodeURIComponent(file.name));
    xhr.withCredentials = true;
    xhr.upload.addEventListener("progress", (event) => {
      if (event.lengthComputable && event.total > 0) $("bar").style.width = (100 * event.loaded / event.total) + "%";
    });
    xhr.addEventListener("load", () => resolve(xhr.status));
    xhr.addEventListener("error", () => resolve(0));
    xhr.addEventListener("abort", () => resolve(0));
    xhr.send(file);
  });
}

$("picker").addEventListener("change", async () => {
  const picker = $("picker");
  const files = Array.from(picker.files || []);
  if (files.length === 0) return;
  show($("progress"), true);
  for (const file of files) {
    if (file.size > 524288000) { alert((T.tooLarge || "") + " " + file.name); continue; }
    $("bar").style.width = "0";
    const status = await sendFile(file);
    if (status === 507) alert(T.quota || "");
    else if (status === 403) alert((T.uploadBlocked || "") + " " + file.name);
    else if (status === 413) alert((T.tooLarge || "") + " " + file.name);
    else if (status === 0 || status >= 300) alert((T.uploadFailed || "") + " " + file.name);
  }
  show($("progress"), false);
  $("bar").style.width = "0";
  picker.value = "";
  load(cwd);
});

boot();
