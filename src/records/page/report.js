// Draws the report page from the data the program put into it. Everything the page needs
// is inside it: it opens offline.
(function () {
  "use strict";
  const data = JSON.parse(document.getElementById("report-data").textContent);
  const rowsShown = 500;
  let charts = 0;

  function el(tag, attrs, text) {
    const e = document.createElement(tag);
    for (const k in attrs || {}) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function pct(part, whole) { return whole ? (100 * part / whole).toFixed(1) + " %" : "-"; }
  function shortTime(t) { return (t || "").substring(0, 19).replace("T", " "); }
  function outcomeClass(o) { return o.replace(" ", "-"); }

  function emptyChart(id, text) {
    const canvas = document.getElementById(id);
    canvas.parentNode.replaceWith(el("div", { "class": "empty" }, text));
  }

  function chart(id, config) {
    config.options = Object.assign({ animation: false, responsive: true, maintainAspectRatio: false }, config.options);
    new Chart(document.getElementById(id), config);
    charts++;
  }

  function header() {
    document.getElementById("title").textContent = data.title;
    document.getElementById("subtitle").textContent = data.subtitle;
    const s = data.summary;
    const figures = [
      [s.runs, "runs"], [s.passed, "passed"], [s.failed, "failed"],
      [s.aborted + s.lineProblems, "aborted or line problem"], [s.boards, "boards"]];
    if (s.boardsWithVerdict !== undefined) {
      figures.push([pct(s.firstPass, s.boardsWithVerdict), "first-pass yield"]);
      figures.push([pct(s.finalPass, s.boardsWithVerdict), "final yield"]);
    }
    const box = document.getElementById("figures");
    for (const [value, label] of figures) {
      const f = el("div", { "class": "figure" });
      f.append(el("b", {}, String(value)), el("span", {}, label));
      box.append(f);
    }
  }

  function days() {
    if (!data.days) { document.getElementById("days-card").remove(); return; }
    if (!data.days.length) { emptyChart("days", "no passed or failed runs"); return; }
    chart("days", {
      type: "bar",
      data: {
        labels: data.days.map(d => d.day),
        datasets: [{ label: "first-pass yield (%)", data: data.days.map(d => 100 * d.firstPass / d.boards), backgroundColor: "#3182ce" }]
      },
      options: {
        scales: { y: { min: 0, max: 100, title: { display: true, text: "% of boards" } } },
        plugins: { legend: { display: false }, tooltip: { callbacks: {
          label: c => `${c.parsed.y.toFixed(1)} % of ${data.days[c.dataIndex].boards} boards` } } }
      }
    });
  }

  function failures() {
    if (!data.failures.length) { emptyChart("failures", "no step failed"); return; }
    chart("failures", {
      type: "bar",
      data: {
        labels: data.failures.map(f => f.name),
        datasets: [{ label: "failures", data: data.failures.map(f => f.count), backgroundColor: "#c53030" }]
      },
      options: {
        indexAxis: "y",
        scales: { x: { beginAtZero: true, ticks: { precision: 0 }, title: { display: true, text: "failed runs in which the step failed" } } },
        plugins: { legend: { display: false }, tooltip: { callbacks: {
          label: c => `${c.parsed.x} (${(100 * data.failures[c.dataIndex].share).toFixed(1)} % of passed or failed runs)` } } }
      }
    });
  }

  function speeds() {
    const s = data.speeds;
    if (!s.length) { emptyChart("speeds", "no answered requests"); return; }
    chart("speeds", {
      type: "bar",
      data: {
        labels: s.map(x => x.name),
        datasets: [
          // The box (median to 95th percentile) is drawn over the whisker (lowest to highest).
          // A step of one request has all four figures alike: its box still shows.
          { label: "median to 95th percentile", data: s.map(x => [x.median, x.p95]), backgroundColor: "#3182ce", grouped: false, barPercentage: 0.7, minBarLength: 4, order: 1 },
          { label: "lowest to highest", data: s.map(x => [x.min, x.max]), backgroundColor: "#a0aec0", grouped: false, barPercentage: 0.15, minBarLength: 4, order: 2 }
        ]
      },
      options: {
        // Headroom above the slowest step, so that its box is not drawn on the frame.
        scales: { y: { type: "logarithmic", max: Math.pow(10, Math.ceil(Math.log10(Math.max(...s.map(x => x.max)) * 1.5))),
                       // Labels at 1 and 3 of each decade only: the others would crowd it.
                       ticks: { callback: v => [1, 3].includes(Math.round(v / Math.pow(10, Math.floor(Math.log10(v) + 1e-9)))) ? String(Number(v.toPrecision(1))) : "" },
                       title: { display: true, text: "ms (logarithmic)" } },
                  x: { ticks: { autoSkip: false, maxRotation: 60, minRotation: 45 } } },
        plugins: { tooltip: { callbacks: { label: c => {
          const x = s[c.dataIndex];
          return `lowest ${x.min.toFixed(2)}, median ${x.median.toFixed(2)}, 95th ${x.p95.toFixed(2)}, highest ${x.max.toFixed(2)} ms (${x.runs} runs)`;
        } } } }
      }
    });
  }

  function measurementText(m) {
    const limits = m.low !== null && m.high !== null ? ` (${m.low} to ${m.high} ${m.unit})` : "";
    const value = m.value === null ? m.missing || "no value" : `${m.value.toFixed(3)} ${m.unit}`;
    return `${m.name} ${value}${limits}: ${m.outcome}`;
  }

  function steps() {
    const card = document.getElementById("steps-card");
    if (!data.records) { card.remove(); return; }
    const t = document.getElementById("steps");
    const head = el("tr");
    for (const h of ["run", "step", "outcome", "time", "round trips", "median", "95th", "max", "measurements", "detail"]) head.append(el("th", {}, h));
    t.append(head);
    data.records.forEach((r, i) => {
      for (const s of r.steps) {
        const tr = el("tr");
        const rt = s.roundTrips;
        tr.append(el("td", { "class": "num" }, String(i + 1)), el("td", {}, s.name),
                  el("td", { "class": outcomeClass(s.outcome) }, s.outcome),
                  el("td", { "class": "num" }, s.ms.toFixed(1) + " ms"),
                  el("td", { "class": "num" }, String(rt.count)),
                  el("td", { "class": "num" }, rt.count ? rt.median.toFixed(2) : "-"),
                  el("td", { "class": "num" }, rt.count ? rt.p95.toFixed(2) : "-"),
                  el("td", { "class": "num" }, rt.count ? rt.max.toFixed(2) : "-"),
                  el("td", {}, s.measurements.map(measurementText).join("; ")), el("td", {}, s.detail));
        t.append(tr);
      }
    });
  }

  function runs() {
    const station = document.getElementById("f-station");
    const outcome = document.getElementById("f-outcome");
    const serial = document.getElementById("f-serial");
    for (const v of [...new Set(data.runs.map(r => r.station))].sort()) station.append(el("option", { value: v }, v));
    for (const v of ["passed", "failed", "aborted", "line problem"]) outcome.append(el("option", { value: v }, v));
    const table = document.getElementById("runs");
    function draw() {
      const want = serial.value.trim().toLowerCase();
      const matching = data.runs.filter(r =>
        (!station.value || r.station === station.value) && (!outcome.value || r.outcome === outcome.value) &&
        (!want || r.serial.toLowerCase().includes(want)));
      table.replaceChildren();
      const head = el("tr");
      for (const h of ["started (UTC)", "serial", "station", "operator", "outcome", "failed steps", "note"]) head.append(el("th", {}, h));
      table.append(head);
      for (const r of matching.slice(0, rowsShown)) {
        const tr = el("tr");
        tr.append(el("td", {}, shortTime(r.started)), el("td", {}, r.serial || "-"), el("td", {}, r.station),
                  el("td", {}, r.operator), el("td", { "class": outcomeClass(r.outcome) }, r.outcome),
                  el("td", {}, r.failed.join(", ")), el("td", {}, r.note));
        table.append(tr);
      }
      let shown = `${Math.min(matching.length, rowsShown)} of ${matching.length} matching runs`;
      if (data.runsTotal > data.runs.length) shown += ` (the newest ${data.runs.length} of ${data.runsTotal} runs are in this page)`;
      document.getElementById("shown").textContent = shown;
    }
    for (const input of [station, outcome]) input.addEventListener("change", draw);
    serial.addEventListener("input", draw);
    draw();
  }

  header();
  days();
  failures();
  speeds();
  steps();
  runs();
  // For whoever checks the page: how many charts it drew.
  document.documentElement.dataset.charts = String(charts);
})();
