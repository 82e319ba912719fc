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

  // What the figures and charts show: every station, or the one the filter picks.
  let view = data;
  let station = "";

  // A chart with nothing to draw says so in words instead; drawn again, it comes back.
  function emptyChart(id, text) {
    const canvas = document.getElementById(id);
    canvas.parentNode.style.display = "none";
    let note = document.getElementById(id + "-empty");
    if (!note) {
      note = el("div", { "class": "empty", id: id + "-empty" });
      canvas.parentNode.after(note);
    }
    note.textContent = text;
    note.style.display = "";
  }

  function chart(id, config) {
    const canvas = document.getElementById(id);
    const note = document.getElementById(id + "-empty");
    if (note) note.style.display = "none";
    canvas.parentNode.style.display = "";
    config.options = Object.assign({ animation: false, responsive: true, maintainAspectRatio: false }, config.options);
    new Chart(canvas, config);
    charts++;
  }

  function header() {
    document.getElementById("title").textContent = data.title;
    document.getElementById("subtitle").textContent = data.subtitle + (station ? `; station ${station}` : "");
    const s = view.summary;
    const figures = [
      [s.runs, "runs"], [s.passed, "passed"], [s.failed, "failed"],
      [s.aborted, "aborted"], [s.lineProblems, "reached no board"], [s.boards, "boards"]];
    if (s.boardsWithVerdict !== undefined) {
      figures.push([pct(s.firstPass, s.boardsWithVerdict), "first-pass yield"]);
      figures.push([pct(s.finalPass, s.boardsWithVerdict), "final yield"]);
    }
    const box = document.getElementById("figures");
    box.replaceChildren();
    for (const [value, label] of figures) {
      const f = el("div", { "class": "figure" });
      f.append(el("b", {}, String(value)), el("span", {}, label));
      box.append(f);
    }
  }

  // The day rows of the stations shown, added up per day.
  function dayTotals(rows) {
    const byDay = new Map();
    for (const d of rows) {
      const t = byDay.get(d.day) || { day: d.day, boards: 0, firstPass: 0 };
      t.boards += d.boards; t.firstPass += d.firstPass;
      byDay.set(d.day, t);
    }
    return [...byDay.values()];
  }

  function days() {
    if (!data.days) {
      document.getElementById("days-card").remove();
      document.getElementById("station-days-card").remove();
      return;
    }
    const rows = dayTotals(data.days.filter(d => !station || d.station === station));
    if (!rows.length) emptyChart("days", "no passed or failed boards");
    else chart("days", {
      type: "bar",
      data: {
        labels: rows.map(d => d.day),
        datasets: [{ label: "first-pass yield (%)", data: rows.map(d => 100 * d.firstPass / d.boards), backgroundColor: "#3182ce" }]
      },
      options: {
        scales: { y: { min: 0, max: 100, title: { display: true, text: "% of boards" } } },
        plugins: { legend: { display: false }, tooltip: { callbacks: {
          label: c => `${c.parsed.y.toFixed(1)} % of ${rows[c.dataIndex].boards} boards` } } }
      }
    });
    // Each station's own line, on the same days.
    const stations = [...new Set(data.days.map(d => d.station))].filter(x => !station || x === station).sort();
    const labels = [...new Set(data.days.map(d => d.day))].sort();
    const colours = ["#3182ce", "#dd6b20", "#38a169", "#805ad5", "#d53f8c", "#319795", "#718096", "#b7791f"];
    if (!stations.length) { emptyChart("station-days", "no passed or failed boards"); return; }
    chart("station-days", {
      type: "line",
      data: {
        labels,
        datasets: stations.map((st, i) => ({
          label: st, spanGaps: true, borderColor: colours[i % colours.length], backgroundColor: colours[i % colours.length],
          data: labels.map(day => {
            const d = data.days.find(x => x.day === day && x.station === st);
            return d ? 100 * d.firstPass / d.boards : null;
          })
        }))
      },
      options: { scales: { y: { min: 0, max: 100, title: { display: true, text: "% of boards" } } } }
    });
  }

  function failures() {
    const f = view.failures;
    if (!f.length) { emptyChart("failures", "no step failed"); return; }
    chart("failures", {
      type: "bar",
      data: {
        labels: f.map(x => x.name),
        datasets: [{ label: "boards", data: f.map(x => x.count), backgroundColor: "#c53030" }]
      },
      options: {
        indexAxis: "y",
        scales: { x: { beginAtZero: true, ticks: { precision: 0 }, title: { display: true, text: "boards, by the first step they failed" } } },
        plugins: { legend: { display: false }, tooltip: { callbacks: {
          label: c => `${c.parsed.x} (${(100 * f[c.dataIndex].share).toFixed(1)} % of the boards)` } } }
      }
    });
  }

  function speeds() {
    const s = view.speeds;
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

  // Draws the limits as two upright lines over a histogram: its bars are tenths of the span
  // between them, the first bar five tenths below the low limit.
  const limitLines = {
    id: "limitLines",
    afterDatasetsDraw(c) {
      const x = c.scales.x, area = c.chartArea, ctx = c.ctx;
      ctx.save();
      ctx.strokeStyle = "#c53030";
      ctx.setLineDash([5, 3]);
      for (const edge of [4.5, 14.5]) {
        const px = x.getPixelForValue(edge);
        ctx.beginPath(); ctx.moveTo(px, area.top); ctx.lineTo(px, area.bottom); ctx.stroke();
      }
      ctx.restore();
    }
  };

  // Each measurement's values as a histogram with its limits, and what did not pass.
  function measurements() {
    const box = document.getElementById("measurements");
    const card = document.getElementById("measurements-card");
    const ms = (view.measurements || []).filter(m => m.bins.length && m.low !== null && m.high !== null);
    box.replaceChildren();
    card.style.display = ms.length ? "" : "none";
    ms.forEach((m, i) => {
      const cell = el("div", { "class": "measurement" });
      const w = (m.high - m.low) / 10;
      const labels = m.bins.map((_, b) => (m.low + (b - 5) * w).toFixed(2));
      const failed = m.outside + m.missing;
      let text = `${m.count} runs, mean ${m.mean.toFixed(3)} ${m.unit}, sd ${m.sd.toFixed(3)}; passed ${m.count - failed}, failed ${failed}`;
      if (m.missing) text += ` (${m.missing} ${m.missingText})`;
      if (m.cpk !== null) text += `; Cpk ${m.cpk.toFixed(2)}`;
      cell.append(el("h3", {}, `${m.step}: ${m.name}`), el("div", { "class": "note" }, text));
      const holder = el("div", { "class": "chart small" });
      holder.append(el("canvas", { id: `measurement-${i}` }));
      cell.append(holder);
      box.append(cell);
      chart(`measurement-${i}`, {
        type: "bar",
        data: { labels, datasets: [{ label: "runs", data: m.bins, backgroundColor: m.bins.map((_, b) => b < 5 || b >= 15 ? "#c53030" : "#3182ce"), barPercentage: 1, categoryPercentage: 1 }] },
        options: {
          scales: { y: { beginAtZero: true, ticks: { precision: 0 } }, x: { title: { display: true, text: `${m.unit}, limits ${m.low} to ${m.high}` } } },
          plugins: { legend: { display: false } }
        },
        plugins: [limitLines]
      });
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
    station.addEventListener("change", () => { pickStation(station.value); draw(); });
    outcome.addEventListener("change", draw);
    serial.addEventListener("input", draw);
    draw();
  }

  function drawFigures() {
    for (const canvas of document.querySelectorAll("#measurements canvas")) Chart.getChart(canvas)?.destroy();
    for (const id of ["days", "station-days", "failures", "speeds"]) {
      const canvas = document.getElementById(id);
      const old = canvas && Chart.getChart(canvas);
      if (old) old.destroy();
    }
    header();
    days();
    failures();
    speeds();
    measurements();
  }

  // The station filter picks the figures and charts as well as the runs, where the page
  // holds that station's figures.
  function pickStation(value) {
    station = value;
    view = value && data.byStation && data.byStation[value] ? data.byStation[value] : data;
    charts = 0;
    drawFigures();
  }

  drawFigures();
  steps();
  runs();
  // For whoever checks the page: how many charts it drew.
  document.documentElement.dataset.charts = String(charts);
})();
