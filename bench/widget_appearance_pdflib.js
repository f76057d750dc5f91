// By-hand comparison for bench_widget_appearance: pdf-lib's
// updateFieldAppearances on a 1,000-field form of the same shape.
// Run: NODE_PATH=.deps/npm/node_modules node bench/widget_appearance_pdflib.js
const { PDFDocument, StandardFonts } = require('pdf-lib');
(async () => {
  const doc = await PDFDocument.create();
  const form = doc.getForm();
  for (let p = 0; p < 10; ++p) {
    const page = doc.addPage([612, 792]);
    for (let i = 0; i < 100; ++i) {
      const name = 'field' + (p * 100 + i);
      const f = form.createTextField(name);
      f.setText('Value of ' + name);
      f.addToPage(page, { x: 50 + (i % 4) * 130, y: 50 + Math.floor(i / 4) * 28, width: 120, height: 20 });
    }
  }
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let run = 0; run < 5; ++run) {
    for (const f of form.getFields()) f.markAsDirty && form.markFieldAsDirty(f.ref);
    const t0 = process.hrtime.bigint();
    form.updateFieldAppearances(font);
    const t1 = process.hrtime.bigint();
    console.log('run ' + run + ': ' + (Number(t1 - t0) / 1e6).toFixed(1) + ' ms');
  }
})().catch(e => console.log('ERROR ' + e));
