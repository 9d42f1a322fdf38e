// CellSpotSearch.attach(form, handlers): the one search box of the service's pages. It asks
// /api/search what the text is, says what it understood ("LTE ECI 0x75BCD15 = eNB 482253,
// sector 21"), and hands a found cell to handlers.cell(cell) or a place to
// handlers.place(place); of several cells (an ambiguous text) the first is shown and all are
// listed to pick from. Without
// handlers (a page with no tower map) it opens the tower map with the text.
var CellSpotSearch = (function () {
  'use strict';

  function cellKey(cell) {
    return cell.radio + ' ' + cell.mcc + '-' + cell.mnc + '-' + cell.area + '-' + cell.cell;
  }

  function say(form, text) {
    form.querySelector('.search-result').textContent = text;
  }

  function listCandidates(form, cells, pick) {
    var holder = form.querySelector('.search-candidates');
    holder.textContent = '';
    cells.forEach(function (cell) {
      var button = document.createElement('button');
      button.type = 'button';
      button.className = 'search-candidate';
      button.textContent = cellKey(cell);
      button.title = cell.reading;
      button.addEventListener('click', function () { pick(cell); });
      holder.appendChild(button);
    });
  }

  function shown(form, answer, handlers) {
    listCandidates(form, [], null);
    if (answer.place) {
      say(form, answer.place.name);
      handlers.place(answer.place);
      return;
    }
    var readings = answer.readings || [];
    var understood = readings.length ? '识别为 ' + readings[0].summary : '';
    if (readings.length > 1) understood += ' 等 ' + readings.length + ' 种读法';
    if (!answer.cells.length) {
      say(form, (understood ? understood + '；' : '') + '未找到：' + (answer.problem || ''));
      return;
    }
    if (answer.cells.length === 1) {
      say(form, '识别为 ' + answer.cells[0].reading);
      handlers.cell(answer.cells[0]);
      return;
    }
    // The likeliest is shown at once; the others stay a click away.
    say(form, understood + '；找到 ' + answer.cells.length + ' 个基站，可选择：');
    handlers.cell(answer.cells[0]);
    listCandidates(form, answer.cells, function (cell) {
      say(form, '识别为 ' + cell.reading);
      handlers.cell(cell);
    });
  }

  function run(form, text, handlers) {
    say(form, '正在查找…');
    return fetch('/api/search?q=' + encodeURIComponent(text))
      .then(function (response) { return response.json(); })
      .then(function (answer) {
        if (answer.error) {
          say(form, answer.error);
          return;
        }
        shown(form, answer, handlers);
      })
      .catch(function () { say(form, '查找失败：本机服务没有回答。'); });
  }

  function attach(form, handlers) {
    if (!form) return null;
    var input = form.querySelector('input[type=search]');
    form.addEventListener('submit', function (event) {
      event.preventDefault();
      var text = input.value.trim();
      if (!text) return;
      if (!handlers) {
        window.location.href = '/?q=' + encodeURIComponent(text);
        return;
      }
      run(form, text, handlers);
    });
    return { run: function (text) { input.value = text; return run(form, text, handlers); } };
  }

  // A page without the tower map (a cell's map page) sends its searches there.
  if (!document.getElementById('towers-data')) attach(document.getElementById('search-box'));

  return { attach: attach, cellKey: cellKey };
})();
